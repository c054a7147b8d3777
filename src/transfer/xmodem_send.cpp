#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/debug_trace.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "transfer/xmodem.h"

namespace {

constexpr int kPollMs = 500;
constexpr int kCanWait = 1000;
constexpr int kAnswerMs = 10000;
constexpr int kResendQuietMs = 100;
constexpr int kResyncQuietMs = 6000;
// After the batch's closing header has left: the quiet that ends the batch.
constexpr int kClosingQuietMs = 3000;

int wait_answer(TransferSession *session, int *nak, int limit_ms);

// A receiver sends its 'C' alone; one with a letter right behind it is text, such as the
// modem's NO CARRIER when the far side hangs up after the last answer.
bool inside_text(int c)
{
    int next = xmodem_peek();
    return c == 'C' && next >= 0 && isalpha(next);
}

// A wait of limit_ms: over when the clock says so, or when as many 500 ms reads have
// come back empty (a line that answers time-outs at once still ends the wait), so bytes
// of noise cannot stretch it.
struct Wait {
    uint32_t start = platform_tick_ms();
    int empty_ms = 0;
    int limit_ms;
    explicit Wait(int limit) : limit_ms(limit) {}
    bool over() const
    {
        return empty_ms >= limit_ms || platform_tick_ms() - start >= static_cast<uint32_t>(limit_ms);
    }
};

struct Sender {
    TransferSession *session;
    int protocol;
    int crc_mode;
    int streaming;
    unsigned char data[1024];
    unsigned char block[1029];
};

bool batch(const Sender &s)
{
    return s.protocol == kProtocolYmodem || s.protocol == kProtocolYmodemG;
}

int fail(bool cancel)
{
    if (cancel)
        xmodem_send_cancel();
    return 0;
}

// The header block 0 until the receiver takes it: 1 taken, 0 refused (already handled).
int send_header(Sender &s, const unsigned char header[128], int sends)
{
    int length = xmodem_build_block(s.block, 0, header, 128, 128, s.crc_mode);
    for (int sent = 0; sent < sends; ++sent) {
        xmodem_send_bytes(s.block, length);
        int nak = 0;
        int answer = xmodem_wait_ack(s.session, &nak);
        if (answer == 1)
            return 1;
        if (answer < 0)
            return -1;
    }
    return 0;
}

// The empty header that ends the batch. It goes again only when the receiver asks again:
// one that stays quiet has it (lrzsz's rb exits at once and may throw its own answer away
// with its unsent output), and every file is already through.
void send_closing_header(Sender &s)
{
    unsigned char empty[128] = {};
    int length = xmodem_build_block(s.block, 0, empty, 128, 128, s.crc_mode);
    for (int sent = 0; sent < 6; ++sent) {
        xmodem_send_bytes(s.block, length);
        xmodem_wait_sent(kAnswerMs);
        int nak = 0;
        if (wait_answer(s.session, &nak, kClosingQuietMs) != 0 || !nak)
            return;
    }
}

// Bytes already waiting while streaming: 1 when the receiver cancelled.
bool receiver_cancelled()
{
    while (xmodem_pending() > 0) {
        int c = xmodem_get_byte(0);
        if (c == XM_CAN && xmodem_get_byte(kCanWait) == XM_CAN)
            return true;
    }
    return false;
}

int send_file(Sender &s, const char *path)
{
    const char *base = path_base_name(path);
    FileHandle file = file_open(path, "rb");
    if (!file) {
        transfer_status(s.session, "Cannot open %.50s", base);
        xmodem_send_cancel();
        return 0;
    }
    // Large reads: the file costs a system call every 64 blocks, not every 4.
    setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    int64_t size = file_size(path);
    if (size < 0)
        size = 0;  // a size that cannot be read counts as empty
    transfer_begin_file(s.session, base, path_folder(path).c_str(), size);

    if (!xmodem_wait_start(s.session, 60, &s.crc_mode, &s.streaming))
        return fail(true);
    if (batch(s)) {
        unsigned char header[128];
        int64_t mtime = platform_file_mtime(path);
        ymodem_build_header(header, base, size, mtime);
        int taken = send_header(s, header, 11);
        if (taken != 1)
            return fail(true);
        if (!xmodem_wait_start(s.session, 60, &s.crc_mode, &s.streaming))
            return fail(true);
    }
    if (transfer_poll_abort(s.session))
        return fail(true);

    // The file is read straight through; a block the receiver refused goes again as built.
    int64_t position = 0;
    int number = 1;
    int errors = 0;
    int length = 0;
    size_t n = 0;
    while (position < size) {
        if (length == 0) {
            int block_size = s.protocol != kProtocolXmodem && size - position > 128 ? 1024 : 128;
            n = fread(s.data, 1, static_cast<size_t>(block_size), file.get());
            if (n == 0)
                break;
            length = xmodem_build_block(s.block, number, s.data, static_cast<int>(n), block_size, s.crc_mode);
        }
        xmodem_send_bytes(s.block, length);
        if (s.streaming) {
            if (receiver_cancelled()) {
                transfer_status(s.session, "Cancelled by remote");
                return fail(false);
            }
            position += static_cast<int64_t>(n);
            ++number;
            length = 0;
            transfer_progress(s.session, position, 0);
        } else {
            int nak = 0;
            int answer = xmodem_wait_ack(s.session, &nak);
            if (answer < 0)
                return fail(true);
            if (answer == 1) {
                position += static_cast<int64_t>(n);
                ++number;
                errors = 0;
                length = 0;
                transfer_progress(s.session, position, 0);
            } else {
                if (errors == 10) {
                    transfer_status(s.session, "Too many errors");
                    return fail(true);
                }
                ++errors;
                transfer_status(s.session, "%lld: %s", static_cast<long long>(position), nak ? "NAK received" : "Timeout");
                debug_trace("xsend: block %d %s", number, nak ? "NAK" : "time-out");
                // A receiver that throws its input away after answering must have done so
                // before the block comes again, or it loses the block's start. Refused
                // again: it may be out of step (reading a block from the tail of the last
                // one), so the line stays quiet until it has given that up as well.
                xmodem_drain(nak && errors > 1 ? kResyncQuietMs : kResendQuietMs);
            }
        }
        if (xmodem_abort_due(s.session))
            return fail(true);
    }
    file.reset();
    if (s.streaming)
        xmodem_wait_sent(60000);
    bool acked = false;
    for (int sends = 0; sends < 11 && !acked; ++sends) {
        xmodem_send_byte(XM_EOT);
        int nak = 0;
        int answer = xmodem_wait_ack(s.session, &nak);
        if (answer < 0)
            break;
        acked = answer == 1;
    }
    if (!acked) {
        transfer_status(s.session, "No ACK for EOT");
        return 0;
    }
    transfer_progress(s.session, position, 1);
    return 1;
}

}  // namespace

int xmodem_wait_start(TransferSession *session, int seconds, int *crc_mode, int *streaming)
{
    for (Wait wait(seconds * 1000); !wait.over();) {
        if (transfer_poll_abort(session))
            return 0;
        int c = xmodem_get_byte(kPollMs);
        if (c < 0) {
            wait.empty_ms += kPollMs;
            continue;
        }
        if ((c == XM_NAK || c == 'C' || c == 'G') && !inside_text(c)) {
            *crc_mode = c != XM_NAK;
            *streaming = c == 'G';
            xmodem_frame_seen();
            return 1;
        }
        if (c == XM_CAN && xmodem_get_byte(kCanWait) == XM_CAN) {
            transfer_status(session, "Cancelled by remote");
            return 0;
        }
        if (c != XM_CAN)
            xmodem_pass_over(c);
    }
    transfer_status(session, "Receiver did not start");
    return 0;
}

int xmodem_wait_ack(TransferSession *session, int *nak)
{
    return wait_answer(session, nak, kAnswerMs);
}

namespace {

int wait_answer(TransferSession *session, int *nak, int limit_ms)
{
    *nak = 0;
    for (Wait wait(limit_ms); !wait.over();) {
        if (xmodem_abort_due(session))
            return -1;
        int c = xmodem_get_byte(kPollMs);
        if (c < 0) {
            wait.empty_ms += kPollMs;
            continue;
        }
        if (c == XM_ACK) {
            xmodem_frame_seen();
            return 1;
        }
        if ((c == XM_NAK || c == 'C') && !inside_text(c)) {
            *nak = 1;
            xmodem_frame_seen();
            return 0;
        }
        if (c == XM_CAN && xmodem_get_byte(kCanWait) == XM_CAN) {
            transfer_status(session, "Cancelled by remote");
            return -1;
        }
        if (c != XM_CAN)
            xmodem_pass_over(c);
    }
    return 0;
}

}  // namespace

int xmodem_send(TransferSession *session, const TransferLine &line, int protocol, const char *const *paths, int count)
{
    xmodem_io_reset(line);
    transfer_watch_line(session, line);
    TransferLineReading reading(line);
    Sender s {};
    s.session = session;
    s.protocol = protocol;
    // Nothing waiting is thrown away: the receiver's first 'C' (or NAK) may be there already,
    // and losing it costs its next try, seconds later. Other bytes are passed over anyway.
    int files = batch(s) ? count : (count > 0 ? 1 : 0);
    int ok = 1;
    for (int i = 0; i < files && ok; ++i)
        ok = send_file(s, paths[i]);
    if (ok && batch(s)) {
        if (xmodem_wait_start(session, 30, &s.crc_mode, &s.streaming))
            send_closing_header(s);
    }
    transfer_give_back(session, xmodem_take_unread());
    return ok;
}
