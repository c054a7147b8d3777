#include "transfer/zmodem_frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/clock.h"
#include "transfer/crc.h"

ZmodemLink zm_link;

namespace {

constexpr int XON = 0x11;
constexpr int XOFF = 0x13;
constexpr int CAN = 0x18;
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_flow_byte(int c)
{
    return c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80);
}

void tx_put(int byte)
{
    zm_link.tx[zm_link.tx_count++] = static_cast<unsigned char>(byte);
    if (zm_link.tx_count == kZmTxBuffer)
        zm_flush();
}

void tx_put_hex(int byte)
{
    tx_put(kHexDigits[(byte >> 4) & 0x0F]);
    tx_put(kHexDigits[byte & 0x0F]);
}

// How often the keyboard and the line's health are looked at while bytes keep coming, and
// the longest single wait for the line, so a quiet line is looked at as often.
constexpr uint32_t kAbortLookMs = 50;
constexpr int kWaitSliceMs = 50;

}  // namespace

int zm_abort_wanted(bool force)
{
    bool gone = zm_link.line.lost != nullptr && zm_link.line.lost();
    uint32_t now = platform_tick_ms();
    if (zm_link.session == nullptr || !(force || gone || now - zm_link.last_abort_poll >= kAbortLookMs))
        return 0;
    zm_link.last_abort_poll = now;
    return transfer_poll_abort(zm_link.session);
}

namespace {

// One byte from the line within timeout_ms (at the line's scale), in slices with a look at
// the keyboard after each quiet one; the byte, kZmTimeout or kZmAborted. The slices keep
// to the deadline on a real line; a line that answers at once (a script) counts them.
int wait_byte(int timeout_ms)
{
    const TransferLine &line = zm_link.line;
    if (line.rx_count() == 0)
        zm_flush();  // the buffer goes out before any wait for the other side
    const int total = transfer_line_timeout(line, timeout_ms);
    const uint32_t start = platform_tick_ms();
    for (int counted = 0;;) {
        int spent = static_cast<int>(std::min<uint32_t>(platform_tick_ms() - start, static_cast<uint32_t>(total)));
        int left = total - std::max(counted, spent);
        int slice = left < kWaitSliceMs ? left : kWaitSliceMs;
        int c = line.get_byte(slice);
        if (c >= 0)
            return c;
        if (zm_abort_wanted(true))
            return kZmAborted;
        counted += slice;
        if (counted >= total || platform_tick_ms() - start >= static_cast<uint32_t>(total))
            return kZmTimeout;
    }
}

// Takes what has arrived into the read-ahead; with nothing there, waits up to timeout_ms
// for a byte. 1 when there are bytes, else the read result code.
int refill(int timeout_ms)
{
    const TransferLine &line = zm_link.line;
    zm_link.rx_ahead_pos = 0;
    zm_link.rx_ahead_count = 0;
    if (line.rx_count() > 0) {
        int got = line.read(zm_link.rx_ahead, static_cast<int>(sizeof zm_link.rx_ahead));
        zm_link.rx_ahead_count = got > 0 ? got : 0;
    }
    if (zm_abort_wanted(false))
        return kZmAborted;
    if (zm_link.rx_ahead_count > 0)
        return 1;
    int c = wait_byte(timeout_ms);
    if (c < 0)
        return c;
    zm_link.rx_ahead[0] = static_cast<unsigned char>(c);
    zm_link.rx_ahead_count = 1;
    if (line.rx_count() > 0) {
        int more = line.read(zm_link.rx_ahead + 1, static_cast<int>(sizeof zm_link.rx_ahead) - 1);
        if (more > 0)
            zm_link.rx_ahead_count += more;
    }
    return 1;
}

// A byte from the line without any decoding, with the abort check.
inline int next_byte(int timeout_ms)
{
    if (zm_link.rx_ahead_pos < zm_link.rx_ahead_count)
        return zm_link.rx_ahead[zm_link.rx_ahead_pos++];
    int r = refill(timeout_ms);
    if (r < 0)
        return r;
    return zm_link.rx_ahead[zm_link.rx_ahead_pos++];
}

int next_byte_no_flow(int timeout_ms)
{
    for (;;) {
        int c = next_byte(timeout_ms);
        if (c < 0 || !is_flow_byte(c))
            return c;
    }
}

int hex_value(int c)
{
    c &= 0x7F;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Seven bytes of a hex header: type, P0..P3, CRC-16 high byte first.
int read_hex_header(unsigned char out[7], int timeout_ms)
{
    for (int i = 0; i < 7; ++i) {
        int hi = next_byte(timeout_ms);
        if (hi < 0)
            return hi == kZmAborted ? kZmAborted : kZmTimeout;
        int lo = next_byte(timeout_ms);
        if (lo < 0)
            return lo == kZmAborted ? kZmAborted : kZmTimeout;
        int h = hex_value(hi), l = hex_value(lo);
        if (h < 0 || l < 0)
            return kZmBad;
        out[i] = static_cast<unsigned char>(h << 4 | l);
    }
    int c = next_byte(50);
    if (c >= 0 && (c & 0x7F) == '\r')
        next_byte(50);
    if (crc16_block(out, 5) != (out[5] << 8 | out[6]))
        return kZmBad;
    return 0;
}

// Binary header bytes through zm_read_byte; a frame end or bad escape makes it bad.
int read_bin_bytes(unsigned char *out, int count, int timeout_ms)
{
    for (int i = 0; i < count; ++i) {
        int c = zm_read_byte(timeout_ms);
        if (c == kZmTimeout || c == kZmCancelled || c == kZmAborted)
            return c;
        if (c < 0 || c > 255)
            return kZmBad;
        out[i] = static_cast<unsigned char>(c);
    }
    return 0;
}

}  // namespace

void zm_link_reset(const TransferLine &line)
{
    memset(&zm_link, 0, sizeof zm_link);
    zm_link.line = line;
}

void zm_position_bytes(uint32_t value, unsigned char out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

void zm_flush()
{
    if (zm_link.tx_count > 0)
        zm_link.line.write(zm_link.tx, zm_link.tx_count);
    zm_link.tx_count = 0;
}

// 1: always escaped; 2: escaped after an at sign; 4: escaped with escape_controls.
constexpr std::array<uint8_t, 256> make_escape_table()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 || b == 0x93)
            t[b] = 1;
        else if (b == 0x0D || b == 0x8D)
            t[b] = 2 | 4;
        else if ((b & 0x60) == 0)
            t[b] = 4;
    }
    return t;
}
constexpr auto kEscape = make_escape_table();

void zm_send_byte(int byte)
{
    byte &= 0xFF;
    uint8_t kind = kEscape[byte];
    bool escape = kind != 0 && ((kind & 1) || ((kind & 4) && zm_link.escape_controls) ||
                                ((kind & 2) && (zm_link.last_sent & 0x7F) == '@'));
    if (escape) {
        tx_put(ZDLE);
        byte ^= 0x40;
    }
    tx_put(byte);
    zm_link.last_sent = byte;
}

void zm_send_hex_header(int type, const unsigned char bytes[4])
{
    unsigned char raw[5] = {static_cast<unsigned char>(type), bytes[0], bytes[1], bytes[2], bytes[3]};
    tx_put(ZPAD);
    tx_put(ZPAD);
    tx_put(ZDLE);
    tx_put(ZHEX);
    for (unsigned char b : raw)
        tx_put_hex(b);
    uint16_t crc = crc16_block(raw, 5);
    tx_put_hex(crc >> 8);
    tx_put_hex(crc & 0xFF);
    tx_put('\r');
    tx_put(0x8A);
    if (type != ZACK && type != ZFIN)
        tx_put(XON);
    zm_flush();
}

void zm_send_bin_header(int type, const unsigned char bytes[4])
{
    unsigned char raw[5] = {static_cast<unsigned char>(type), bytes[0], bytes[1], bytes[2], bytes[3]};
    tx_put(ZPAD);
    tx_put(ZDLE);
    tx_put(zm_link.send_crc32 ? ZBIN32 : ZBIN);
    for (unsigned char b : raw)
        zm_send_byte(b);
    if (zm_link.send_crc32) {
        uint32_t crc = ~crc32_block(0xFFFFFFFFu, raw, 5);
        for (int i = 0; i < 4; ++i)
            zm_send_byte(static_cast<int>(crc >> (8 * i)));
    } else {
        uint16_t crc = crc16_block(raw, 5);
        zm_send_byte(crc >> 8);
        zm_send_byte(crc & 0xFF);
    }
    zm_flush();
}

void zm_send_hex_header_value(int type, uint32_t value)
{
    unsigned char b[4];
    zm_position_bytes(value, b);
    zm_send_hex_header(type, b);
}

void zm_send_bin_header_value(int type, uint32_t value)
{
    unsigned char b[4];
    zm_position_bytes(value, b);
    zm_send_bin_header(type, b);
}

namespace {

// What each byte needs on the way out: 0 nothing, 1 an escape, 2 an escape after '@'.
constexpr std::array<uint8_t, 256> make_send_rule(bool escape_controls)
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint8_t kind = kEscape[static_cast<size_t>(b)];
        if (kind & 1)
            t[static_cast<size_t>(b)] = 1;
        else if ((kind & 4) && escape_controls)
            t[static_cast<size_t>(b)] = 1;
        else if (kind & 2)
            t[static_cast<size_t>(b)] = 2;
    }
    return t;
}
constexpr auto kSendPlain = make_send_rule(false);
constexpr auto kSendEscapeControls = make_send_rule(true);

}  // namespace

void zm_send_data(const unsigned char *data, int count, int frame_end)
{
    const auto &rule = zm_link.escape_controls ? kSendEscapeControls : kSendPlain;
    bool crc32 = zm_link.send_crc32 != 0;
    // The CRC over the whole block at once (eight bytes a step) costs less than a step per
    // byte inside the escape loop, whose table look-ups would wait on each other.
    uint32_t reg32 = crc32 ? crc32_block(0xFFFFFFFFu, data, static_cast<size_t>(count)) : 0;
    uint16_t reg16 = crc32 ? 0 : crc16_continue(0, data, static_cast<size_t>(count));
    unsigned char *tx = zm_link.tx;
    int n = zm_link.tx_count;
    int last = zm_link.last_sent;
    int i = 0;
    while (i < count) {
        if (n >= kZmTxBuffer - 2) {
            zm_link.tx_count = n;
            zm_flush();
            n = 0;
        }
        // A run of bytes that go out as they are, copied at once, as far as the buffer allows.
        int limit = std::min(count - i, kZmTxBuffer - 2 - n);
        int run = 0;
        while (run < limit && rule[data[i + run]] == 0)
            ++run;
        if (run > 0) {
            memcpy(tx + n, data + i, static_cast<size_t>(run));
            n += run;
            i += run;
            last = data[i - 1];
            if (run == limit)
                continue;
        }
        unsigned char b = data[i++];
        uint8_t r = rule[b];
        if (r == 1 || (r == 2 && (last & 0x7F) == '@')) {
            tx[n++] = ZDLE;
            b ^= 0x40;
        }
        tx[n++] = b;
        last = b;
    }
    zm_link.tx_count = n;
    zm_link.last_sent = last;
    tx_put(ZDLE);
    tx_put(frame_end);
    if (crc32) {
        uint32_t crc = ~crc32_update(reg32, static_cast<uint8_t>(frame_end));
        for (int octet = 0; octet < 4; ++octet)
            zm_send_byte(static_cast<int>(crc >> (8 * octet)));
    } else {
        uint16_t crc = crc16_update(reg16, static_cast<uint8_t>(frame_end));
        zm_send_byte(crc >> 8);
        zm_send_byte(crc & 0xFF);
    }
    if (frame_end == ZCRCW)
        tx_put(XON);
    // A streamed subpacket waits in the buffer for the next ones (large writes); the
    // buffer goes out before any wait for the other side.
    if (frame_end != ZCRCG)
        zm_flush();
}

void zm_send_raw(const unsigned char *data, int count)
{
    zm_flush();
    zm_link.line.write(data, count);
}

void zm_send_cancel()
{
    unsigned char seq[20];
    memset(seq, CAN, 10);
    memset(seq + 10, 0x08, 10);
    zm_send_raw(seq, 20);
}

int zm_raw_byte(int timeout_ms)
{
    // Byte by byte from the line, not through a refill: what follows the last bytes of a
    // session ("OO") stays in the ring for the terminal.
    for (;;) {
        int c = zm_link.rx_ahead_pos < zm_link.rx_ahead_count ? zm_link.rx_ahead[zm_link.rx_ahead_pos++]
                                                                : wait_byte(timeout_ms);
        if (c < 0)
            return -1;
        if (!is_flow_byte(c))
            return c;
    }
}

int zm_rx_pending()
{
    return (zm_link.rx_ahead_count - zm_link.rx_ahead_pos) + zm_link.line.rx_count();
}

void zm_discard_output()
{
    zm_link.tx_count = 0;
    if (zm_link.line.discard_output != nullptr)
        zm_link.line.discard_output();
}

void zm_purge()
{
    zm_link.rx_ahead_pos = zm_link.rx_ahead_count = 0;
    zm_link.line.purge();
}

std::string zm_take_unread()
{
    std::string rest(reinterpret_cast<const char *>(zm_link.rx_ahead) + zm_link.rx_ahead_pos,
                     static_cast<size_t>(zm_link.rx_ahead_count - zm_link.rx_ahead_pos));
    zm_link.rx_ahead_pos = zm_link.rx_ahead_count = 0;
    return rest;
}

int zm_read_byte(int timeout_ms)
{
    int c = next_byte_no_flow(timeout_ms);
    if (c < 0 || c != ZDLE)
        return c;
    zm_link.rx_cancel_count = 1;
    for (;;) {
        c = next_byte_no_flow(timeout_ms);
        if (c < 0)
            return c;
        if (c == CAN) {
            if (++zm_link.rx_cancel_count >= 5)
                return kZmCancelled;
            continue;
        }
        break;
    }
    switch (c) {
    case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
        return 256 + c;
    case ZRUB0:
        return 0x7F;
    case ZRUB1:
        return 0xFF;
    default:
        if ((c & 0x60) == 0x40)
            return c ^ 0x40;
        return kZmBad;
    }
}

namespace {

// Received bytes that need more than a copy: ZDLE and the flow-control characters.
constexpr std::array<bool, 256> make_rx_special()
{
    std::array<bool, 256> t{};
    for (int b : {ZDLE, XON, XOFF, XON | 0x80, XOFF | 0x80})
        t[static_cast<size_t>(b)] = true;
    return t;
}
constexpr auto kRxSpecial = make_rx_special();

}  // namespace

int zm_read_data(int *length, int timeout_ms)
{
    int count = 0;
    *length = 0;
    for (;;) {
        // The run of plain bytes waiting in the read-ahead is copied at once.
        const unsigned char *in = zm_link.rx_ahead + zm_link.rx_ahead_pos;
        size_t waiting = static_cast<size_t>(zm_link.rx_ahead_count - zm_link.rx_ahead_pos);
        size_t room = static_cast<size_t>(kZmMaxData - count);
        size_t limit = waiting < room ? waiting : room;
        size_t run = 0;
        while (run < limit && !kRxSpecial[in[run]])
            ++run;
        if (run > 0) {
            memcpy(zm_link.rx_data + count, in, run);
            count += static_cast<int>(run);
            zm_link.rx_ahead_pos += static_cast<int>(run);
        }
        int c = zm_read_byte(timeout_ms);
        if (c < 0)
            return c;
        if (c < 256) {
            if (count == kZmMaxData)
                return kZmBad;
            zm_link.rx_data[count++] = static_cast<unsigned char>(c);
            continue;
        }
        // The CRC goes over the whole subpacket at once, then its frame end.
        int end = c - 256;
        if (zm_link.rx_header_crc32 != 0) {
            uint32_t reg32 = crc32_block(0xFFFFFFFFu, zm_link.rx_data, static_cast<size_t>(count));
            reg32 = crc32_update(reg32, static_cast<uint8_t>(end));
            uint32_t received = 0;
            for (int i = 0; i < 4; ++i) {
                int b = zm_read_byte(timeout_ms);
                if (b < 0)
                    return b;
                if (b > 255)
                    return kZmBad;
                received |= static_cast<uint32_t>(b) << (8 * i);
            }
            if ((reg32 ^ received) != 0xFFFFFFFFu)
                return kZmBad;
        } else {
            uint16_t reg16 = crc16_continue(0, zm_link.rx_data, static_cast<size_t>(count));
            reg16 = crc16_update(reg16, static_cast<uint8_t>(end));
            int hi = zm_read_byte(timeout_ms);
            int lo = zm_read_byte(timeout_ms);
            if (hi < 0 || hi > 255 || lo < 0 || lo > 255)
                return kZmBad;
            if (reg16 != (hi << 8 | lo))
                return kZmBad;
        }
        zm_link.rx_data[count] = 0;
        *length = count;
        return end;
    }
}

int zm_get_header(int timeout_ms)
{
    int can_run = 0;
    int garbage = 0;
    int result = kZmBad;
    unsigned char h[9];
    for (;;) {
        int c = next_byte(timeout_ms);
        if (c < 0)
            return c;
        if (c == CAN) {
            if (++can_run >= 5)
                return kZmCancelled;
            continue;
        }
        if ((c & 0x7F) != ZPAD) {
            can_run = 0;
            if (++garbage > 16384) {
                result = kZmBad;
                break;
            }
            continue;
        }
        can_run = 0;
        do {
            c = next_byte(timeout_ms);
            if (c < 0)
                return c;
        } while ((c & 0x7F) == ZPAD);
        if (c != ZDLE)
            continue;
        int format = next_byte(timeout_ms);
        if (format < 0)
            return format;
        if (format == ZHEX) {
            result = read_hex_header(h, timeout_ms);
            if (result == 0)
                zm_link.rx_header_crc32 = 0;
        } else if (format == ZBIN) {
            result = read_bin_bytes(h, 7, timeout_ms);
            if (result == 0) {
                if (crc16_block(h, 5) != (h[5] << 8 | h[6]))
                    result = kZmBad;
                else
                    zm_link.rx_header_crc32 = 0;
            }
        } else if (format == ZBIN32) {
            result = read_bin_bytes(h, 9, timeout_ms);
            if (result == 0) {
                uint32_t reg = crc32_block(0xFFFFFFFFu, h, 5);
                uint32_t received = static_cast<uint32_t>(h[5]) | static_cast<uint32_t>(h[6]) << 8 |
                                    static_cast<uint32_t>(h[7]) << 16 | static_cast<uint32_t>(h[8]) << 24;
                if ((reg ^ received) != 0xFFFFFFFFu)
                    result = kZmBad;
                else
                    zm_link.rx_header_crc32 = 1;
            }
        } else {
            continue;
        }
        break;
    }
    if (result == kZmTimeout || result == kZmCancelled || result == kZmAborted)
        return result;
    if (result != 0) {
        if (zm_link.session != nullptr)
            transfer_status(zm_link.session, "Bad header CRC");
        return kZmBad;
    }
    zm_link.rx_header_value = static_cast<uint32_t>(h[1]) | static_cast<uint32_t>(h[2]) << 8 |
                              static_cast<uint32_t>(h[3]) << 16 | static_cast<uint32_t>(h[4]) << 24;
    return h[0];
}
