#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>
#include <system_error>

#include "config/settings.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/debug_trace.h"
#include "platform/filesystem.h"
#include "transfer/xmodem.h"

namespace {

constexpr int kStartTimeout = 3000;
constexpr int kBlockTimeout = 10000;
// Stray bytes tolerated before a block or header is recognised; past this count, each further one
// is handled as a bad block.
constexpr int kMaxNoise = 8191;
// Unanswered asks for the next header after a file came whole: the sender has ended the
// batch (lrzsz's sb throws its closing header away with its unsent output when it exits
// on a pseudo-terminal), so the files received are the batch.
constexpr int kQuietAfterFiles = 4;

struct Receiver {
    TransferSession *session;
    int protocol;
    FileHandle file;
    std::string path;
    // Negative means the size is unknown; receive_file then neither clips the data nor checks for
    // an early end, and strips padding instead.
    int64_t expected_size;
    // Bytes written to the current file, without what was clipped beyond expected_size.
    int64_t bytes;
    int crc_mode;
    int start_char;
    int files_received;
    std::string incomplete;  // the names of files the sender ended early, for the status
    unsigned char block[1024];
};

// The G protocols get no answer per data block, so a block cannot be asked for again and any
// damage or silence within a file is final.
bool streaming(const Receiver &r)
{
    return r.protocol == kProtocolXmodemG || r.protocol == kProtocolYmodemG;
}

bool batch(const Receiver &r)
{
    return r.protocol == kProtocolYmodem || r.protocol == kProtocolYmodemG;
}

// The failure exit of the file phase: the partial file stays only with keepabort.
int fail_file(Receiver &r, bool cancel)
{
    if (cancel)
        xmodem_send_cancel();
    if (r.file) {
        // The file is closed before the removal, since an open file cannot be deleted on every
        // platform.
        r.file.reset();
        if (!settings.keepabort)
            remove(r.path.c_str());
    }
    return 0;
}

// Removes the SUB padding of a file whose size nobody told us; never looks further back
// than the last 1024 bytes. The resulting length, or -1 when the file could not be examined.
int64_t strip_padding(const char *path)
{
    int64_t size = file_size(path);
    if (size < 1)
        return size < 0 ? -1 : 0;
    FileHandle f = file_open(path, "r+b");
    if (!f)
        return -1;
    int64_t floor = size > 1024 ? size - 1024 : 0;
    int64_t pos = size;
    unsigned char tail[1024];
    size_t want = static_cast<size_t>(size - floor);
    bool read_ok = platform_file_seek(f.get(), floor) && fread(tail, 1, want, f.get()) == want;
    f.reset();
    if (!read_ok)
        return -1;
    while (pos > floor && tail[pos - 1 - floor] == XM_SUB)
        --pos;
    if (pos != size) {
        std::error_code ec;
        std::filesystem::resize_file(path, static_cast<uintmax_t>(pos), ec);
        if (ec)
            return -1;
    }
    return pos;
}

// 1 when the file arrived whole; 2 when the sender ended it early (the batch goes on);
// 0 after a failure (already handled).
int receive_file(Receiver &r)
{
    if (unique_file_name(r.path) != 1 || !(r.file = file_open(r.path.c_str(), "wb"))) {
        transfer_status(r.session, "Cannot create file");
        xmodem_send_cancel();
        return 0;
    }
    transfer_begin_file(r.session, path_base_name(r.path.c_str()), path_folder(r.path.c_str()).c_str(), r.expected_size);

    int expected = 1;
    r.bytes = 0;
    int starts = 0, garbage = 0, errors = 0;
    bool awaiting_first = true;
    bool resend_start = true;
    int number = 0;
    for (;;) {
        if (xmodem_abort_due(r.session)) {
            xmodem_cancel_and_discard();
            return fail_file(r, false);
        }
        int result;
        bool read_awaiting = awaiting_first;
        if (awaiting_first) {
            if (resend_start)
                xmodem_send_byte(r.start_char);
            resend_start = true;
            result = xmodem_read_block(r.block, &number, r.crc_mode, kStartTimeout);
            if (result == kXmNoise) {
                if (garbage < kMaxNoise) {
                    ++garbage;
                    resend_start = false;
                    continue;
                }
                result = kXmBad;
            }
        } else {
            result = xmodem_read_block(r.block, &number, r.crc_mode, kBlockTimeout);
            if (result == kXmNoise)
                result = kXmBad;
        }
        bool good = result > 0;
        if (!(good && number == (expected & 0xFF)))
            debug_trace("xrecv: r=%d blk=%d expected=%d got=%lld", result, number, expected,
                        static_cast<long long>(r.bytes));
        if (good && number == (expected & 0xFF)) {
            int64_t keep = result;
            if (r.expected_size >= 0 && r.bytes + keep > r.expected_size)
                keep = r.expected_size - r.bytes;
            // The answer goes first: the sender's next block is on its way while this one
            // is written. A write that fails cancels the transfer all the same.
            if (!streaming(r))
                xmodem_send_byte(XM_ACK);
            errno = 0;
            if (keep > 0 && fwrite(r.block, 1, static_cast<size_t>(keep), r.file.get()) != static_cast<size_t>(keep)) {
                // A full disk ends the transfer as Esc does: what the sender still sends
                // is thrown away, so none of it reaches the screen.
                transfer_write_failed(r.session, errno);
                xmodem_cancel_and_discard();
                return fail_file(r, false);
            }
            if (keep > 0)
                r.bytes += keep;
            ++expected;
            errors = 0;
            transfer_progress(r.session, r.bytes, 0);
            awaiting_first = false;
            continue;
        }
        if (good && number == ((expected - 1) & 0xFF)) {
            awaiting_first = false;
            if (!streaming(r))
                xmodem_send_byte(XM_ACK);
            continue;
        }
        if (good) {
            transfer_status(r.session, "Block sequence error");
            return fail_file(r, true);
        }
        if (result == kXmCancelled) {
            transfer_status(r.session, "Cancelled by remote");
            return fail_file(r, false);
        }
        if (result == kXmBad) {
            if (streaming(r)) {
                transfer_status(r.session, "%lld: Bad block, transfer cancelled", static_cast<long long>(r.bytes));
                return fail_file(r, true);
            }
            if (errors == 10) {
                transfer_status(r.session, "Too many errors");
                return fail_file(r, true);
            }
            transfer_status(r.session, "%lld: Bad CRC", static_cast<long long>(r.bytes));
            xmodem_drain(300);
            if (!read_awaiting)
                xmodem_send_byte(XM_NAK);
            ++errors;
            continue;
        }
        if (result == kXmTimeout && awaiting_first) {
            if (r.protocol == kProtocolXmodem && starts == 3 && r.crc_mode) {
                transfer_status(r.session, "Trying checksum mode");
                r.crc_mode = 0;
                r.start_char = XM_NAK;
            }
            if (starts == 12) {
                transfer_status(r.session, "No response from sender");
                return fail_file(r, true);
            }
            ++starts;
            continue;
        }
        if (result == kXmTimeout) {
            if (streaming(r)) {
                transfer_status(r.session, "Timeout");
                return fail_file(r, true);
            }
            if (errors == 10) {
                transfer_status(r.session, "Too many errors");
                return fail_file(r, true);
            }
            transfer_status(r.session, "%lld: Timeout", static_cast<long long>(r.bytes));
            xmodem_send_byte(XM_NAK);
            ++errors;
            continue;
        }
        // EOT
        xmodem_send_byte(XM_ACK);
        errno = 0;
        if (!file_close(r.file)) {
            transfer_write_failed(r.session, errno);
            if (!settings.keepabort)
                remove(r.path.c_str());
            return 0;
        }
        if (batch(r) && r.expected_size >= 0 && r.bytes < r.expected_size) {
            // The sender ended before the size it announced: a partial file, as after an abort.
            transfer_progress(r.session, r.bytes, 1);
            if (!settings.keepabort)
                remove(r.path.c_str());
            note_incomplete(r.incomplete, path_base_name(r.path.c_str()));
            transfer_status(r.session, "Incomplete: %.50s", r.incomplete.c_str());
            return 2;
        }
        if (batch(r) && r.expected_size >= 0) {
            transfer_progress(r.session, r.bytes, 1);
        } else {
            int64_t length = strip_padding(r.path.c_str());
            transfer_progress(r.session, length >= 0 ? length : r.bytes, 1);
        }
        return 1;
    }
}

// One Ymodem header: 1 with r.path and r.expected_size set, 2 at the end of the batch,
// 0 for a failure.
int receive_header(Receiver &r)
{
    if (transfer_poll_abort(r.session)) {
        xmodem_cancel_and_discard();
        return 0;
    }
    int tries = 0, garbage = 0, quiet = 0;
    xmodem_send_byte(r.start_char);
    int number = 0;
    int length = 0;
    for (;;) {
        int result = xmodem_read_block(r.block, &number, 1, kStartTimeout);
        if (result > 0 && number == 0) {
            length = result;
            break;
        }
        // The sender is repeating the end of the previous file because its answer was lost; it is
        // acknowledged and the header asked for again, without using up a try.
        if (result == kXmEot) {
            xmodem_send_byte(XM_ACK);
            if (transfer_poll_abort(r.session)) {
                xmodem_cancel_and_discard();
                return 0;
            }
            xmodem_send_byte(r.start_char);
            continue;
        }
        if (result == kXmNoise && garbage < kMaxNoise) {
            ++garbage;
            if (transfer_poll_abort(r.session)) {
                xmodem_cancel_and_discard();
                return 0;
            }
            continue;
        }
        if (result == kXmCancelled) {
            transfer_status(r.session, "Cancelled by remote");
            return 0;
        }
        // A good block other than 0 is file data already streaming, and a streaming sender will
        // not go back to its header.
        if (result > 0 && r.protocol == kProtocolYmodemG) {
            transfer_status(r.session, "File header was lost");
            xmodem_send_cancel();
            return 0;
        }
        // Counts time-outs in a row. After an incomplete file this quiet does not end the batch,
        // and the tries limit decides instead.
        quiet = result == kXmTimeout ? quiet + 1 : 0;
        if (quiet == kQuietAfterFiles && r.files_received > 0 && r.incomplete.empty()) {
            transfer_status(r.session, "%d file(s) received", r.files_received);
            return 2;
        }
        if (tries == 20) {
            transfer_status(r.session, "No response from sender");
            xmodem_send_cancel();
            return 0;
        }
        if (result == kXmBad || result > 0)
            xmodem_drain(200);
        ++tries;
        if (transfer_poll_abort(r.session)) {
            xmodem_cancel_and_discard();
            return 0;
        }
        xmodem_send_byte(r.start_char);
    }
    xmodem_send_byte(XM_ACK);
    // A header with an empty name closes the batch; it has been acknowledged like any other.
    if (r.block[0] == '\0') {
        transfer_status(r.session, "%d file(s) received", r.files_received);
        return 2;
    }
    // Bounded by the block length, so a name without a terminator cannot run past the received
    // bytes.
    size_t n = strnlen(reinterpret_cast<const char *>(r.block), static_cast<size_t>(length));
    std::string name(reinterpret_cast<const char *>(r.block), n);
    // A name that is all directory still needs a file to go to.
    r.path = path_join(std::string(settings.downdir), received_file_name(name.c_str(), "YMODEM.DAT").c_str());
    r.expected_size = ymodem_header_size(r.block, length);
    return 1;
}

int run_batch(Receiver &r)
{
    for (;;) {
        int result = receive_header(r);
        if (result == 0)
            return 0;
        if (result == 2) {
            // One incomplete file makes the whole batch fail, though the files that came whole
            // stay on disk.
            if (!r.incomplete.empty()) {
                transfer_status(r.session, "Incomplete: %.50s", r.incomplete.c_str());
                return 0;
            }
            return r.files_received > 0 ? 1 : 0;
        }
        r.crc_mode = 1;
        // The same character that asked for the header now asks for the file's data.
        r.start_char = streaming(r) ? 'G' : 'C';
        int got = receive_file(r);
        if (got == 0)
            return 0;
        // A result of 2 is not counted, but the loop still goes on to the next header.
        if (got == 1)
            ++r.files_received;
    }
}

}  // namespace

int xmodem_receive(TransferSession *session, const TransferLine &line, int protocol, const char *name)
{
    xmodem_io_reset(line);
    transfer_watch_line(session, line);
    TransferLineReading reading(line);
    Receiver r {};
    r.session = session;
    r.protocol = protocol;
    r.crc_mode = 1;
    r.start_char = streaming(r) ? 'G' : 'C';
    if (!batch(r)) {
        const char *file = name != nullptr && *name != '\0' ? name : "XMODEM.DAT";
        r.path = path_join(std::string(settings.downdir), file);
        r.expected_size = -1;
    }
    int ok = batch(r) ? run_batch(r) : receive_file(r);
    // What came after the last block (the far side's modem saying NO CARRIER) is the terminal's.
    transfer_give_back(session, xmodem_take_unread());
    return ok;
}
