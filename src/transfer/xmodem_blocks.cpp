#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transfer/crc.h"
#include "transfer/xmodem.h"

#include "base/debug_trace.h"
#include "platform/clock.h"

namespace {

constexpr int kByteTimeout = 1000;
constexpr uint32_t kAbortLookMs = 50;

// The line of the transfer running now, and the bytes taken from it ahead of the reader,
// so a block is not fetched byte by byte.
struct XmodemLink {
    TransferLine line;
    unsigned char ahead[4096];
    int ahead_pos;
    int ahead_count;
    bool looked;  // the keyboard has been looked at since the reset
    uint32_t last_look;
    std::string passed_over;  // since the last frame, at most kPassedOverMax bytes
};
constexpr size_t kPassedOverMax = 4096;
XmodemLink xm;

uint8_t checksum(const unsigned char *data, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum);
}

}  // namespace

void xmodem_io_reset(const TransferLine &line)
{
    xm.line = line;
    xm.ahead_pos = xm.ahead_count = 0;
    xm.looked = false;
    xm.passed_over.clear();
}

void xmodem_pass_over(int byte)
{
    if (xm.passed_over.size() < kPassedOverMax)
        xm.passed_over += static_cast<char>(byte);
}

void xmodem_frame_seen()
{
    xm.passed_over.clear();
}

std::string xmodem_take_unread()
{
    std::string rest = xm.passed_over;
    rest.append(reinterpret_cast<const char *>(xm.ahead) + xm.ahead_pos, static_cast<size_t>(xm.ahead_count - xm.ahead_pos));
    xm.passed_over.clear();
    xm.ahead_pos = xm.ahead_count = 0;
    return rest;
}

int xmodem_abort_due(TransferSession *session)
{
    uint32_t now = platform_tick_ms();
    bool gone = xm.line.lost != nullptr && xm.line.lost();
    if (xm.looked && !gone && !session->aborted && now - xm.last_look < kAbortLookMs)
        return 0;
    xm.looked = true;
    xm.last_look = now;
    return transfer_poll_abort(session);
}

int xmodem_get_byte(int timeout_ms)
{
    if (xm.ahead_pos < xm.ahead_count)
        return xm.ahead[xm.ahead_pos++];
    const TransferLine &line = xm.line;
    int c = line.get_byte(transfer_line_timeout(line, timeout_ms));
    if (c < 0)
        return -1;
    if (line.rx_count() > 0) {
        int n = line.read(xm.ahead, static_cast<int>(sizeof xm.ahead));
        xm.ahead_count = n > 0 ? n : 0;
        xm.ahead_pos = 0;
    }
    return c;
}

int xmodem_pending()
{
    return (xm.ahead_count - xm.ahead_pos) + xm.line.rx_count();
}

int xmodem_peek()
{
    return xm.ahead_pos < xm.ahead_count ? xm.ahead[xm.ahead_pos] : -1;
}

void xmodem_purge()
{
    xm.ahead_pos = xm.ahead_count = 0;
    xm.line.purge();
}

void xmodem_wait_sent(int timeout_ms)
{
    if (xm.line.drain != nullptr)
        xm.line.drain(timeout_ms);
}

void xmodem_drain(int quiet_ms)
{
    while (xmodem_get_byte(quiet_ms) >= 0) {
    }
}

void xmodem_send_bytes(const unsigned char *data, int n)
{
    xm.line.write(data, n);
}

void xmodem_send_byte(int byte)
{
    unsigned char b = static_cast<unsigned char>(byte);
    xm.line.write(&b, 1);
}

void xmodem_send_cancel()
{
    xm.passed_over.clear();
    xm.ahead_pos = xm.ahead_count = 0;
    unsigned char seq[16];
    memset(seq, XM_CAN, 8);
    memset(seq + 8, 0x08, 8);
    xm.line.write(seq, 16);
}

void xmodem_cancel_and_discard()
{
    xmodem_send_cancel();
    long n = transfer_line_discard(xm.line, kCancelQuietMs, kCancelDiscardLimitMs);
    debug_trace("xmodem: %ld bytes discarded after the cancel", n);
}

int xmodem_build_block(unsigned char *out, int number, const unsigned char *data, int count, int size, int crc_mode)
{
    out[0] = static_cast<unsigned char>(size == 1024 ? XM_STX : XM_SOH);
    out[1] = static_cast<unsigned char>(number & 0xFF);
    out[2] = static_cast<unsigned char>(~number & 0xFF);
    if (count > size)
        count = size;
    if (count > 0)
        memcpy(out + 3, data, static_cast<size_t>(count));
    memset(out + 3 + count, XM_SUB, static_cast<size_t>(size - count));
    if (crc_mode) {
        uint16_t crc = crc16_block(out + 3, static_cast<size_t>(size));
        out[3 + size] = static_cast<unsigned char>(crc >> 8);
        out[4 + size] = static_cast<unsigned char>(crc & 0xFF);
        return size + 5;
    }
    out[3 + size] = checksum(out + 3, size);
    return size + 4;
}

int xmodem_read_block(unsigned char *buffer, int *number, int crc_mode, int first_timeout_ms)
{
    int c = xmodem_get_byte(first_timeout_ms);
    if (c < 0)
        return kXmTimeout;
    if (c == XM_EOT) {
        xmodem_frame_seen();
        return kXmEot;
    }
    if (c == XM_CAN) {
        int next = xmodem_get_byte(kByteTimeout);
        return next == XM_CAN ? kXmCancelled : kXmBad;
    }
    if (c != XM_SOH && c != XM_STX) {
        xmodem_pass_over(c);
        return kXmNoise;
    }
    int size = c == XM_STX ? 1024 : 128;
    int tail = crc_mode ? 2 : 1;
    unsigned char head[2];
    unsigned char check[2];
    for (int i = 0; i < 2 + size + tail; ++i) {
        int b = xmodem_get_byte(kByteTimeout);
        if (b < 0)
            return kXmBad;
        if (i < 2)
            head[i] = static_cast<unsigned char>(b);
        else if (i < 2 + size)
            buffer[i - 2] = static_cast<unsigned char>(b);
        else
            check[i - 2 - size] = static_cast<unsigned char>(b);
    }
    if ((head[0] ^ head[1]) != 0xFF)
        return kXmBad;
    if (crc_mode) {
        if (crc16_block(buffer, static_cast<size_t>(size)) != (check[0] << 8 | check[1]))
            return kXmBad;
    } else if (checksum(buffer, size) != check[0]) {
        return kXmBad;
    }
    *number = head[0];
    xmodem_frame_seen();
    return size;
}

void ymodem_build_header(unsigned char out[128], const char *name, int64_t size, int64_t mtime)
{
    memset(out, 0, 128);
    int n = 0;
    for (; name[n] != '\0' && n < 127; ++n)
        out[n] = static_cast<unsigned char>(tolower(static_cast<unsigned char>(name[n])));
    int room = 128 - (n + 1);
    if (room <= 0)
        return;
    char info[64];
    snprintf(info, sizeof info, "%lld %llo 100644", static_cast<long long>(size),
             static_cast<unsigned long long>(mtime < 0 ? 0 : mtime));
    size_t len = strnlen(info, sizeof info);
    if (len > static_cast<size_t>(room))
        len = static_cast<size_t>(room);
    memcpy(out + n + 1, info, len);
}

int64_t ymodem_header_size(const unsigned char *block, int length)
{
    int name_len = static_cast<int>(strnlen(reinterpret_cast<const char *>(block), static_cast<size_t>(length)));
    if (name_len + 1 >= length)
        return -1;
    char info[32];
    int n = 0;
    for (int i = name_len + 1; i < length && n < 31 && isdigit(block[i]); ++i)
        info[n++] = static_cast<char>(block[i]);
    info[n] = '\0';
    if (n == 0)
        return -1;
    errno = 0;
    long long v = strtoll(info, nullptr, 10);
    return errno == ERANGE ? INT64_MAX : v;
}
