#include "transfer/kermit_packets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/debug_trace.h"
#include "platform/clock.h"

namespace {

// Eight tables: [0] the ordinary one, [k] a byte followed by k zeros, for eight bytes a step.
constexpr std::array<std::array<uint16_t, 256>, 8> make_kermit_crc()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t reg = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<uint16_t>((reg & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1);
        t[0][i] = reg;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}
constexpr auto kKermitCrc = make_kermit_crc();

constexpr int kReadAhead = 16384;
unsigned char read_ahead[kReadAhead];
int ahead_pos = 0;
int ahead_len = 0;

constexpr uint32_t kAbortCheckMs = 50;
// C-Kermit, told 9024, sends a few more (its length character then reads as 95).
constexpr long kLongestRead = 96 * 95;

bool is_control(unsigned char c)
{
    unsigned char low = c & 0x7F;
    return low < 32 || low == 127;
}

// The control characters that stay prefixed with bare_controls: those a line, a terminal
// server or a client between the two sides may act on (NUL, the mark, ^C, CR, SO/SI, DLE,
// XON/XOFF, ESC, the ^\ ^] ^^ escapes of rlogin, telnet and others, DEL) and their 8-bit
// twins (0xFF is telnet's IAC).
bool line_acts_on(unsigned char c)
{
    switch (c & 0x7F) {
    case 0x00:
    case kKermitMark:
    case 0x03:
    case '\r':
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x7F:
        return true;
    default:
        return false;
    }
}

// 1 when refilled; 0 on time-out; kKermitAborted when the user or the line ended it.
int refill(KermitLink &link, int timeout_ms)
{
    const TransferLine &line = link.line;
    if (line.rx_count != nullptr && line.read != nullptr && line.rx_count() > 0) {
        int n = line.read(read_ahead, kReadAhead);
        if (n > 0) {
            ahead_pos = 0;
            ahead_len = n;
            return 1;
        }
    }
    // The wait is cut into slices, so Esc ends even a long one at once.
    const uint32_t start = platform_tick_ms();
    for (;;) {
        if (kermit_abort_due(link))
            return kKermitAborted;
        uint32_t spent = platform_tick_ms() - start;
        if (spent >= static_cast<uint32_t>(timeout_ms))
            return 0;
        int slice = static_cast<int>(std::min<uint32_t>(kAbortCheckMs, static_cast<uint32_t>(timeout_ms) - spent));
        int c = line.get_byte(slice < 1 ? 1 : slice);
        if (c >= 0) {
            read_ahead[0] = static_cast<unsigned char>(c);
            ahead_pos = 0;
            ahead_len = 1;
            if (line.rx_count != nullptr && line.read != nullptr && line.rx_count() > 0) {
                int n = line.read(read_ahead + 1, kReadAhead - 1);
                if (n > 0)
                    ahead_len += n;
            }
            return 1;
        }
    }
}

// The next byte, parity dropped when the link says so; -1 on time-out, kKermitAborted.
int next_byte(KermitLink &link, int timeout_ms)
{
    if (ahead_pos >= ahead_len) {
        int r = refill(link, timeout_ms);
        if (r <= 0)
            return r == 0 ? kKermitTimeout : r;
    }
    unsigned char c = read_ahead[ahead_pos++];
    return link.strip_parity ? (c & 0x7F) : c;
}

}  // namespace

int kermit_check_length(int type)
{
    return type == 2 ? 2 : type == 3 ? 3 : 1;
}

uint16_t kermit_crc16(const unsigned char *data, size_t n)
{
    const auto &t = kKermitCrc;
    uint16_t crc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned c = crc ^ (data[i] | (static_cast<unsigned>(data[i + 1]) << 8));
        crc = static_cast<uint16_t>(t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][data[i + 2]] ^ t[4][data[i + 3]] ^
                                    t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]]);
    }
    for (; i < n; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF]);
    return crc;
}

void kermit_check(int type, const unsigned char *data, size_t n, unsigned char *out)
{
    if (type == 3) {
        uint16_t crc = kermit_crc16(data, n);
        out[0] = kermit_tochar((crc >> 12) & 0x0F);
        out[1] = kermit_tochar((crc >> 6) & 0x3F);
        out[2] = kermit_tochar(crc & 0x3F);
        return;
    }
    unsigned long sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += data[i];
    if (type == 2) {
        out[0] = kermit_tochar((sum >> 6) & 0x3F);
        out[1] = kermit_tochar(sum & 0x3F);
        return;
    }
    out[0] = kermit_tochar(static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F));
}

namespace {

// Each byte's encoding for one coding, built again only when the coding changes.
struct EncodingTable {
    KermitCoding coding {0, 0, 0, false};
    unsigned char length[256];
    unsigned char chars[256][3];
};
EncodingTable encoding_table;

const EncodingTable &table_for(const KermitCoding &coding)
{
    EncodingTable &t = encoding_table;
    if (t.coding.qctl == coding.qctl && t.coding.qbin == coding.qbin && t.coding.rept == coding.rept &&
        t.coding.bare_controls == coding.bare_controls)
        return t;
    t.coding = coding;
    for (int value = 0; value < 256; ++value) {
        unsigned char b = static_cast<unsigned char>(value);
        int n = 0;
        if (coding.qbin != 0 && (b & 0x80)) {
            t.chars[value][n++] = coding.qbin;
            b &= 0x7F;
        }
        unsigned char low = b & 0x7F;
        if (is_control(b) && (!coding.bare_controls || coding.qbin != 0 || line_acts_on(b))) {
            t.chars[value][n++] = coding.qctl;
            t.chars[value][n++] = b ^ 0x40;
        } else if (low == coding.qctl || (coding.qbin != 0 && low == coding.qbin) ||
                   (coding.rept != 0 && low == coding.rept)) {
            t.chars[value][n++] = coding.qctl;
            t.chars[value][n++] = b;
        } else {
            t.chars[value][n++] = b;
        }
        t.length[value] = static_cast<unsigned char>(n);
    }
    return t;
}

}  // namespace

int kermit_encode(const KermitCoding &coding, const unsigned char *data, size_t n, size_t *consumed,
                  unsigned char *out, int capacity)
{
    const EncodingTable &t = table_for(coding);
    int length = 0;
    size_t i = 0;
    while (i < n) {
        unsigned char b = data[i];
        int seq_len = t.length[b];
        size_t run = 1;
        if (coding.rept != 0 && i + 1 < n && data[i + 1] == b)
            while (i + run < n && run < 94 && data[i + run] == b)
                ++run;
        // A run goes as one repeat prefix when that is shorter than writing it out.
        if (run >= 2 && static_cast<int>(run) * seq_len > seq_len + 2) {
            if (length + 2 + seq_len > capacity)
                break;
            out[length++] = coding.rept;
            out[length++] = kermit_tochar(static_cast<int>(run));
            for (int k = 0; k < seq_len; ++k)
                out[length++] = t.chars[b][k];
            i += run;
            continue;
        }
        if (length + seq_len > capacity)
            break;
        for (int k = 0; k < seq_len; ++k)
            out[length++] = t.chars[b][k];
        ++i;
    }
    *consumed = i;
    return length;
}

long kermit_decode(const KermitCoding &coding, const unsigned char *data, size_t n, std::string &out)
{
    size_t start = out.size();
    // Prefixes only where the coding has them; a zero never equals a character that is one.
    const unsigned char qctl = coding.qctl;
    const int qbin = coding.qbin != 0 ? coding.qbin : -1;
    const int rept = coding.rept != 0 ? coding.rept : -1;
    // The prefixes as a table, so the scan for the next one costs a load a character.
    bool prefix[256] = {};
    prefix[qctl] = true;
    if (qbin >= 0)
        prefix[qbin] = true;
    if (rept >= 0)
        prefix[rept] = true;
    size_t i = 0;
    while (i < n) {
        // Plain characters go over as one run.
        size_t plain = i;
        while (plain < n && !prefix[data[plain]])
            ++plain;
        if (plain > i) {
            out.append(reinterpret_cast<const char *>(data + i), plain - i);
            i = plain;
            continue;
        }
        unsigned char c = data[i++];
        int count = 1;
        if (c == rept) {
            if (i + 1 >= n)
                return -1;
            count = kermit_unchar(data[i++]);
            if (count < 0)
                return -1;
            c = data[i++];
        }
        unsigned char high = 0;
        if (c == qbin) {
            if (i >= n)
                return -1;
            high = 0x80;
            c = data[i++];
        }
        if (c == qctl) {
            if (i >= n)
                return -1;
            c = data[i++];
            unsigned char low = c & 0x7F;
            if (low >= 0x3F && low <= 0x5F)
                c ^= 0x40;
        }
        c |= high;
        if (count == 1)
            out.push_back(static_cast<char>(c));
        else
            out.append(static_cast<size_t>(count), static_cast<char>(c));
    }
    return static_cast<long>(out.size() - start);
}

void kermit_link_start(KermitLink &link, TransferSession *session, const TransferLine &line)
{
    link = KermitLink{};
    link.line = line;
    link.session = session;
    ahead_pos = ahead_len = 0;
    transfer_watch_line(session, line);
}

void kermit_build_packet(const KermitLink &link, int type, int seq, const unsigned char *data, size_t n,
                         int check_type, std::string &out)
{
    if (check_type == 0)
        check_type = link.check_type;
    int check_len = kermit_check_length(check_type);
    out.clear();
    out.reserve(static_cast<size_t>(link.npad) + n + 16);
    out.append(static_cast<size_t>(link.npad), static_cast<char>(link.padc));
    size_t body = out.size() + 1;  // the check covers LEN up to the data's end
    out.push_back(static_cast<char>(kKermitMark));
    size_t normal_len = 2 + n + static_cast<size_t>(check_len);
    if (normal_len <= kKermitNormalMax) {
        out.push_back(static_cast<char>(kermit_tochar(static_cast<int>(normal_len))));
        out.push_back(static_cast<char>(kermit_tochar(seq & 63)));
        out.push_back(static_cast<char>(type));
    } else {
        size_t extended = n + static_cast<size_t>(check_len);
        out.push_back(static_cast<char>(kermit_tochar(0)));
        out.push_back(static_cast<char>(kermit_tochar(seq & 63)));
        out.push_back(static_cast<char>(type));
        out.push_back(static_cast<char>(kermit_tochar(static_cast<int>(extended / 95))));
        out.push_back(static_cast<char>(kermit_tochar(static_cast<int>(extended % 95))));
        unsigned char header_check;
        kermit_check(1, reinterpret_cast<const unsigned char *>(out.data()) + body, 5, &header_check);
        out.push_back(static_cast<char>(header_check));
    }
    out.append(reinterpret_cast<const char *>(data), n);
    unsigned char check[3];
    kermit_check(check_type, reinterpret_cast<const unsigned char *>(out.data()) + body, out.size() - body, check);
    out.append(reinterpret_cast<const char *>(check), static_cast<size_t>(check_len));
    out.push_back(static_cast<char>(link.eol));
}

int kermit_write(KermitLink &link, const std::string &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    int left = static_cast<int>(bytes.size());
    while (left > 0) {
        int n = link.line.write(p, left);
        if (n <= 0)
            return 0;
        p += n;
        left -= n;
    }
    return 1;
}

int kermit_send_packet(KermitLink &link, int type, int seq, const unsigned char *data, size_t n, int check_type)
{
    std::string packet;
    kermit_build_packet(link, type, seq, data, n, check_type, packet);
    return kermit_write(link, packet);
}

int kermit_read_packet(KermitLink &link, KermitPacket &packet, int timeout_ms)
{
    unsigned char header[6];
    int c = 0;
    // Whatever comes before a mark (the far side's echo, a prompt, line noise) is skipped.
    for (;;) {
        c = next_byte(link, timeout_ms);
        if (c < 0)
            return c;
        if ((c & 0x7F) == kKermitMark)
            break;
    }
    // A mark inside a packet starts the packet again: the one before it was cut short.
restart:
    for (int i = 0; i < 3; ++i) {
        c = next_byte(link, timeout_ms);
        if (c < 0)
            return c;
        if ((c & 0x7F) == kKermitMark)
            goto restart;
        header[i] = static_cast<unsigned char>(c);
    }
    int len_field = kermit_unchar(header[0]);
    packet.seq = kermit_unchar(header[1]);
    packet.type = header[2] & 0x7F;
    if (packet.seq < 0 || packet.seq > 63 || packet.type < 'A' || packet.type > 'Z')
        return kKermitBad;
    int check_type = packet.type == 'S' ? 1 : link.check_type;
    int check_len = kermit_check_length(check_type);
    int header_len = 3;
    long rest = 0;
    if (len_field == 0) {
        for (int i = 3; i < 6; ++i) {
            c = next_byte(link, timeout_ms);
            if (c < 0)
                return c;
            if ((c & 0x7F) == kKermitMark)
                goto restart;
            header[i] = static_cast<unsigned char>(c);
        }
        unsigned char header_check;
        kermit_check(1, header, 5, &header_check);
        if (header_check != header[5]) {
            debug_trace("kermit: bad header check");
            return kKermitBad;
        }
        rest = static_cast<long>(kermit_unchar(header[3])) * 95 + kermit_unchar(header[4]);
        header_len = 6;
    } else {
        rest = len_field - 2;
    }
    if (rest < check_len || rest > kLongestRead) {
        debug_trace("kermit: bad length %ld (field %d)", rest, len_field);
        return kKermitBad;
    }
    unsigned char body[kLongestRead + 8];
    memcpy(body, header, static_cast<size_t>(header_len));
    long got = 0;
    while (got < rest) {
        if (ahead_pos < ahead_len) {
            long take = std::min<long>(rest - got, ahead_len - ahead_pos);
            const unsigned char *src = read_ahead + ahead_pos;
            unsigned char *dst = body + header_len + got;
            if (!link.strip_parity) {
                // Data never holds a bare mark: one found means this packet was cut short.
                const void *mark = memchr(src, kKermitMark, static_cast<size_t>(take));
                if (mark == nullptr) {
                    memcpy(dst, src, static_cast<size_t>(take));
                    ahead_pos += static_cast<int>(take);
                    got += take;
                    continue;
                }
                ahead_pos += static_cast<int>(static_cast<const unsigned char *>(mark) - src) + 1;
                goto restart;
            }
            for (long i = 0; i < take; ++i) {
                unsigned char b = src[i] & 0x7F;
                if (b == kKermitMark) {
                    ahead_pos += static_cast<int>(i) + 1;
                    goto restart;
                }
                dst[i] = b;
            }
            ahead_pos += static_cast<int>(take);
            got += take;
            continue;
        }
        int r = refill(link, timeout_ms);
        if (r <= 0)
            return r == 0 ? kKermitTimeout : r;
    }
    long data_len = rest - check_len;
    unsigned char check[3];
    kermit_check(check_type, body, static_cast<size_t>(header_len + data_len), check);
    if (memcmp(check, body + header_len + data_len, static_cast<size_t>(check_len)) != 0) {
        debug_trace("kermit: bad check, %ld bytes", rest);
        return kKermitBad;
    }
    packet.data.assign(reinterpret_cast<const char *>(body + header_len), static_cast<size_t>(data_len));
    return kKermitGood;
}

int kermit_input_waiting(KermitLink &link)
{
    const TransferLine &line = link.line;
    for (;;) {
        while (ahead_pos < ahead_len) {
            if ((read_ahead[ahead_pos] & 0x7F) == kKermitMark)
                return 1;
            ++ahead_pos;
        }
        if (line.rx_count == nullptr || line.rx_count() <= 0)
            return 0;
        if (line.read == nullptr)
            return 1;
        int n = line.read(read_ahead, kReadAhead);
        if (n <= 0)
            return 0;
        ahead_pos = 0;
        ahead_len = n;
    }
}

int kermit_abort_due(KermitLink &link)
{
    if (link.session == nullptr)
        return 0;
    uint32_t now = platform_tick_ms();
    if (link.last_abort_check != 0 && now - link.last_abort_check < kAbortCheckMs)
        return link.session->aborted;
    link.last_abort_check = now == 0 ? 1 : now;
    return transfer_poll_abort(link.session);
}

void kermit_send_error(KermitLink &link, int seq, const char *text)
{
    kermit_send_packet(link, 'E', seq, reinterpret_cast<const unsigned char *>(text), strlen(text));
    if (link.line.drain != nullptr)
        link.line.drain(transfer_line_timeout(link.line, 2000));
    ahead_pos = ahead_len = 0;
    transfer_line_discard(link.line, 500, 5000);
}

std::string kermit_take_unread(KermitLink &)
{
    std::string rest;
    if (ahead_pos < ahead_len)
        rest.assign(reinterpret_cast<const char *>(read_ahead + ahead_pos), static_cast<size_t>(ahead_len - ahead_pos));
    ahead_pos = ahead_len = 0;
    return rest;
}
