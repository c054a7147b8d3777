#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/debug_trace.h"
#include "transfer/crc.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_frames.h"

namespace {

struct Receiver {
    TransferSession *session;
    std::vector<char> buffer;  // the file's stdio buffer: declared first, so it outlives file
    FileHandle file;
    std::string path;
    std::string name;  // the base name of path, as shown
    int64_t position;
    int64_t expected_size;
    uint64_t mtime;
    int header_failures;
    int data_errors;
    int files_received;
    std::string incomplete;  // names of files left unfinished, for the status
    // Why an offered file was refused (too large, no room): shown again at the end, and
    // the batch fails, so "Transfer complete" never hides a file that did not come.
    std::string refused;
    bool appending;
    int pending_header;  // a header read while waiting for another, for the main loop; -100 none
    // After a damaged subpacket: a ZRPOS went for position and the sender's frame at it
    // has not come yet. What arrives meanwhile is the rest of the stretch the sender had
    // in flight, not a new error: it gets no ZRPOS of its own.
    bool resyncing;
    uint32_t resync_sent_ms;  // when the last ZRPOS went
    int resync_garbage;       // runs of garbage (16 KiB each) or bad headers since then
};

constexpr int kNoHeader = -100;

constexpr int kFileBuffer = 65536;
constexpr int kHeaderTimeout = 10000;
// While resyncing: a line this quiet lost the ZRPOS or the sender's answer, and asks again;
// so does this much garbage (a sender that streams on, not having seen it), or a frame
// for another position this long after the ZRPOS went (the sender answered another one).
constexpr int kResyncQuietMs = 3000;
constexpr int kResyncGarbageRuns = 4;
constexpr uint32_t kResyncStaleMs = 1000;

// On a serial line at modem speeds the sender is asked to wait for a ZACK after each
// kSlowLineBuffer bytes: an error then costs what is left of those, not all that a sender
// streaming on has handed to the line (the drivers and the modem hold tens of KiB). On
// such a line the wait for each ZACK costs a few bytes' time. Not every sender honours it
// (lrzsz 0.12.21's sz reads it and streams on).
constexpr int kSlowLineBuffer = 2048;

int receive_buffer_size()
{
    return transfer_line_at_modem_speed(zm_link.line) ? kSlowLineBuffer : 0;
}

void send_zrinit()
{
    int buffer = receive_buffer_size();
    debug_trace("zrecv: ZRINIT buffer %d", buffer);
    unsigned char b[4] = {static_cast<unsigned char>(buffer & 0xFF), static_cast<unsigned char>(buffer >> 8), 0,
                          static_cast<unsigned char>(CANFDX | CANOVIO | (settings.zcrc32 ? CANFC32 : 0))};
    zm_send_hex_header(ZRINIT, b);
}

void send_position(int type, int64_t position)
{
    zm_send_hex_header_value(type, static_cast<uint32_t>(position));
}

// Asks for the data again from where the file stands, and skips what comes before it.
void ask_resend(Receiver &r)
{
    send_position(ZRPOS, r.position);
    r.resyncing = true;
    r.resync_sent_ms = platform_tick_ms();
    r.resync_garbage = 0;
}

// 1 when everything written reached the file.
int close_file(Receiver &r)
{
    int ok = 1;
    if (r.file && !file_close(r.file))
        ok = 0;
    r.buffer.clear();
    r.buffer.shrink_to_fit();
    return ok;
}

// Closes the open file; it stays only when the user wants partial files kept.
void drop_file(Receiver &r)
{
    if (!r.file)
        return;
    close_file(r);
    if (!settings.keepabort && !settings.zrecover)
        remove(r.path.c_str());
}

int fail(Receiver &r, bool cancel)
{
    if (cancel)
        zm_send_cancel();
    drop_file(r);
    return 0;
}

// Esc or Ctrl-X: the sender is told to stop, and what it still sends is thrown away, so
// none of it reaches the screen or the auto-download detector.
int abort_from_keyboard(Receiver &r)
{
    transfer_status(r.session, "Aborted from keyboard");
    zm_send_cancel();
    zm_purge();
    long n = transfer_line_discard(zm_link.line, kCancelQuietMs, kCancelDiscardLimitMs);
    debug_trace("zrecv: %ld bytes discarded after the cancel", n);
    return fail(r, false);
}

// The file cannot take what came (a full disk): the transfer ends as after Esc, the
// sender told to stop and what it still sends thrown away, so none of it reaches the
// screen; the partial file stays as after an abort.
int write_failed(Receiver &r, int error_code)
{
    transfer_write_failed(r.session, error_code);
    zm_send_cancel();
    zm_purge();
    long n = transfer_line_discard(zm_link.line, kCancelQuietMs, kCancelDiscardLimitMs);
    debug_trace("zrecv: %ld bytes discarded after a failed write", n);
    return fail(r, false);
}

// Size in decimal, then the time in octal, from where the name's NUL ends.
void parse_file_info(const unsigned char *data, int length, int64_t *size, uint64_t *mtime)
{
    *size = -1;
    *mtime = 0;
    int name_len = static_cast<int>(strnlen(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
    if (name_len + 1 >= length)
        return;
    const char *info = reinterpret_cast<const char *>(data) + name_len + 1;
    if (*info == '\0')
        return;
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(info, &end, 10);
    if (end == info)
        return;
    *size = errno == ERANGE ? INT64_MAX : n;
    const char *rest = end;
    unsigned long long t = strtoull(rest, &end, 8);
    if (end != rest && errno != ERANGE)
        *mtime = t;
}

// The CRC-32 of the first length bytes of path, as the sender computes it for ZCRC.
bool local_crc(const std::string &path, int64_t length, uint32_t *crc)
{
    FileHandle f = file_open(path.c_str(), "rb");
    if (!f)
        return false;
    uint32_t c = 0xFFFFFFFFu;
    unsigned char buf[16384];
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(sizeof buf)));
        size_t got = fread(buf, 1, want, f.get());
        if (got == 0)
            return false;
        c = crc32_block(c, buf, got);
        length -= static_cast<int64_t>(got);
    }
    *crc = ~c;
    return true;
}

constexpr int kCrcAnswerTimeout = 3000;
constexpr int kCrcTries = 3;

// Asks the sender for the CRC of the local file's length: only a file whose bytes so far
// are the offered file's may be appended to. A sender that does not answer gets a free name.
bool same_partial_file(Receiver &r, int64_t existing)
{
    uint32_t mine = 0;
    if (!local_crc(r.path, existing, &mine))
        return false;
    for (int attempt = 0; attempt < kCrcTries; ++attempt) {
        send_position(ZCRC, existing);
        int type = zm_get_header(kCrcAnswerTimeout);
        debug_trace("zrecv: ZCRC answer %d crc %08lx (local %08lx)", type,
                    static_cast<unsigned long>(zm_link.rx_header_value), static_cast<unsigned long>(mine));
        if (type == ZCRC)
            return zm_link.rx_header_value == mine;
        if (type >= 0 || type == kZmCancelled || type == kZmAborted) {
            // Not an answer: the main loop takes it (a sender without ZCRC goes on).
            r.pending_header = type;
            return false;
        }
    }
    return false;
}

// The offered file is skipped; the reason in the status stays for the end of the batch.
int refuse(Receiver &r)
{
    r.refused = r.session->status_text;
    send_position(ZSKIP, 0);
    return 1;
}

// 1 to continue with headers; 0 for a fatal failure (already handled).
int start_file(Receiver &r)
{
    int length = 0;
    int result = zm_read_data(&length, kHeaderTimeout);
    debug_trace("zrecv: ZFILE data r=%d len=%d name=%s", result, result >= 0 ? length : 0,
                result >= 0 ? reinterpret_cast<const char *>(zm_link.rx_data) : "");
    if (result < 0) {
        send_zrinit();
        return 1;
    }
    if (r.file) {
        // The sender repeated its offer or went on to another file. A file created for it
        // that got no data yet is removed, so the repeat takes the same name instead of the
        // next free one; one with data is unfinished, as after an abort.
        bool empty_new = !r.appending && r.position == 0;
        if (empty_new) {
            close_file(r);
            remove(r.path.c_str());
        } else {
            note_incomplete(r.incomplete, r.name.c_str());
            drop_file(r);
        }
    }

    std::string base_copy = received_file_name(reinterpret_cast<const char *>(zm_link.rx_data), "ZMODEM.DAT");
    r.path = path_join(std::string(settings.downdir), base_copy.c_str());
    parse_file_info(zm_link.rx_data, length, &r.expected_size, &r.mtime);

    if (r.expected_size > kZmMaxPosition) {
        transfer_status(r.session, "Too large for Zmodem: %.40s", base_copy.c_str());
        return refuse(r);
    }

    r.position = 0;
    r.appending = false;
    int64_t existing = file_exists(r.path.c_str()) ? file_size(r.path.c_str()) : -1;
    bool resumable = settings.zrecover && existing >= 1 && existing < r.expected_size;
    // Checked before anything is written: a file that cannot fit would fill the disk for
    // nothing. A resumed file needs only what it still lacks.
    int64_t free_space = disk_free(settings.downdir);
    if (r.expected_size > 0 && free_space >= 0 && free_space < r.expected_size - (resumable ? existing : 0)) {
        transfer_status(r.session, "Not enough space for %.30s (%lld)", base_copy.c_str(),
                        static_cast<long long>(r.expected_size));
        return refuse(r);
    }
    bool can_create = true;
    if (resumable && same_partial_file(r, existing)) {
        r.file = file_open(r.path.c_str(), "ab");
        r.position = existing;
        r.appending = true;
    } else {
        if (r.pending_header == kZmCancelled || r.pending_header == kZmAborted)
            return 1;
        can_create = unique_file_name(r.path) == 1;
        if (can_create)
            r.file = file_open(r.path.c_str(), "wb");
    }
    r.name = path_base_name(r.path.c_str());
    if (!r.file) {
        transfer_status(r.session, "Cannot create %s", r.name.c_str());
        send_position(ZSKIP, 0);
        return 1;
    }
    r.buffer.resize(kFileBuffer);
    setvbuf(r.file.get(), r.buffer.data(), _IOFBF, kFileBuffer);

    transfer_begin_file(r.session, r.name.c_str(), path_folder(r.path.c_str()).c_str(), r.expected_size);
    r.session->resume_offset = r.position;
    transfer_progress(r.session, r.position, 1);
    if (r.position != 0)
        transfer_status(r.session, "Resuming at %lld", static_cast<long long>(r.position));
    r.resyncing = false;
    send_position(ZRPOS, r.position);
    return 1;
}

// Subpackets of one ZDATA frame. 1 to go on with headers, 0 for a failure.
int receive_data(Receiver &r)
{
    for (;;) {
        int length = 0;
        int result = zm_read_data(&length, kHeaderTimeout);
        if (result < 0) {
            debug_trace("zrecv: data error %d at %lld", result, static_cast<long long>(r.position));
            if (result == kZmCancelled) {
                transfer_status(r.session, "Cancelled by remote");
                return fail(r, false);
            }
            if (result == kZmAborted)
                return abort_from_keyboard(r);
            if (r.data_errors == 20) {
                transfer_status(r.session, "Too many errors");
                return fail(r, true);
            }
            ++r.data_errors;
            transfer_status(r.session, "%lld: %s", static_cast<long long>(r.position),
                            result == kZmTimeout ? "Timeout" : "Bad CRC");
            zm_purge();
            ask_resend(r);
            return 1;
        }
        if (r.position + length > kZmMaxPosition) {
            transfer_status(r.session, "Too large for Zmodem: %.40s", r.name.c_str());
            return fail(r, true);
        }
        errno = 0;
        if (length > 0 && fwrite(zm_link.rx_data, 1, static_cast<size_t>(length), r.file.get()) != static_cast<size_t>(length))
            return write_failed(r, errno);
        r.position += length;
        // Errors count while nothing good comes between them: a line that outruns the
        // receive ring now and then costs one recovered error each time, without limit.
        r.data_errors = 0;
        transfer_progress(r.session, r.position, 0);
        if (result == ZCRCQ || result == ZCRCW)
            send_position(ZACK, r.position);
        if (result == ZCRCE || result == ZCRCW)
            return 1;
    }
}

// 1 to go on; 0 when the data could not be kept.
int finish_file(Receiver &r)
{
    errno = 0;
    if (!close_file(r)) {
        transfer_write_failed(r.session, errno);
        if (!settings.keepabort && !settings.zrecover)
            remove(r.path.c_str());
        zm_send_cancel();
        return 0;
    }
    if (r.mtime != 0 && r.mtime <= static_cast<uint64_t>(INT64_MAX))
        platform_set_file_mtime(r.path.c_str(), static_cast<int64_t>(r.mtime));
    transfer_progress(r.session, r.position, 1);
    transfer_status(r.session, "%.50s received", r.name.c_str());
    ++r.files_received;
    r.data_errors = 0;
    r.resyncing = false;
    send_zrinit();
    return 1;
}

int run(Receiver &r)
{
    send_zrinit();
    for (;;) {
        int type = r.pending_header;
        r.pending_header = kNoHeader;
        if (type == kNoHeader)
            type = zm_get_header(r.resyncing ? kResyncQuietMs : kHeaderTimeout);
        debug_trace("zrecv: header %d pos %lu", type, static_cast<unsigned long>(zm_link.rx_header_value));
        if (type == kZmBad && r.resyncing && ++r.resync_garbage < kResyncGarbageRuns)
            continue;
        if (type == kZmTimeout || type == kZmBad) {
            if (r.header_failures == 12) {
                transfer_status(r.session, "Too many errors");
                return fail(r, true);
            }
            ++r.header_failures;
            if (!r.file) {
                send_zrinit();
            } else {
                ask_resend(r);
                transfer_status(r.session, "%lld: %s", static_cast<long long>(r.position),
                                type == kZmTimeout ? "Timeout" : "Bad header");
            }
            continue;
        }
        if (type == kZmCancelled) {
            transfer_status(r.session, "Cancelled by remote");
            return fail(r, false);
        }
        if (type == kZmAborted)
            return abort_from_keyboard(r);
        r.header_failures = 0;
        // Positions are 32 bits without a sign: files up to 4 GiB - 1.
        int64_t header_pos = static_cast<int64_t>(zm_link.rx_header_value);
        switch (type) {
        case ZRQINIT:
            send_zrinit();
            break;
        case ZSINIT: {
            int length = 0;
            if (zm_read_data(&length, kHeaderTimeout) >= 0)
                zm_send_hex_header_value(ZACK, 1);
            else
                zm_send_hex_header_value(ZNAK, 0);
            break;
        }
        case ZFILE:
            if (!start_file(r))
                return 0;
            break;
        case ZDATA:
            if (!r.file) {
                send_zrinit();
            } else if (header_pos != r.position) {
                if (!r.resyncing || platform_tick_ms() - r.resync_sent_ms >= kResyncStaleMs)
                    ask_resend(r);
            } else {
                if (r.resyncing)
                    debug_trace("zrecv: resent from %lld, %lu ms after the ZRPOS", static_cast<long long>(r.position),
                                static_cast<unsigned long>(platform_tick_ms() - r.resync_sent_ms));
                r.resyncing = false;
                if (!receive_data(r))
                    return 0;
            }
            break;
        case ZEOF:
            if (!r.file)
                send_zrinit();
            else if (header_pos == r.position && !finish_file(r))
                return 0;
            break;
        case ZSKIP:
            close_file(r);
            send_zrinit();
            break;
        case ZFIN: {
            zm_send_hex_header_value(ZFIN, 0);
            // The sender's "OO", when it comes, ends the session; anything else (a modem's
            // NO CARRIER when the far side hangs up at once) is the terminal's.
            std::string after;
            int c = zm_raw_byte(1000);
            if (c == 'O')
                c = zm_raw_byte(1000);
            if (c >= 0 && c != 'O')
                after += static_cast<char>(c);
            transfer_give_back(r.session, after + zm_take_unread());
            if (r.file) {
                // The batch ended inside a file: it is partial, whatever came before it.
                note_incomplete(r.incomplete, r.name.c_str());
                drop_file(r);
            }
            if (!r.incomplete.empty()) {
                transfer_status(r.session, "Incomplete: %.50s", r.incomplete.c_str());
                return 0;
            }
            if (!r.refused.empty()) {
                transfer_status(r.session, "%s", r.refused.c_str());
                return 0;
            }
            return 1;
        }
        case ZABORT:
        case ZCAN:
            transfer_status(r.session, "Cancelled by remote");
            return fail(r, false);
        case ZCOMMAND: {
            int length = 0;
            zm_read_data(&length, kHeaderTimeout);
            zm_send_hex_header_value(ZCOMPL, 0);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

int zmodem_receive(TransferSession *session, const TransferLine &line)
{
    zm_link_reset(line);
    transfer_watch_line(session, line);
    TransferLineReading reading(line);
    zm_link.session = session;
    Receiver r {};
    r.session = session;
    r.pending_header = kNoHeader;
    int result = run(r);
    if (r.file)
        close_file(r);
    zm_link.session = nullptr;
    return result;
}
