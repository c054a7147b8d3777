#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/debug_trace.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "platform/filesystem.h"
#include "transfer/crc.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_frames.h"

namespace {

constexpr int kBlock = 1024;
constexpr size_t kFileBuffer = 65536;
// How often a streaming receiver is asked where it is: a few times a second on a slow line,
// every 256 KiB on a fast one.
constexpr uint32_t kAckRequestMs = 250;
constexpr int64_t kAckRequestBytes = 256 * 1024;
// After a resend the sender keeps only a few short subpackets in flight, each one asking
// for a ZACK: what a line error wastes is what is in flight when the receiver's ZRPOS
// comes. Each clean stretch doubles the length (and with it the window) up to the full
// length, and a longer clean stretch at full length streams again.
constexpr int kShortestBlock = 256;
constexpr int kWindowBlocks = 4;
constexpr int64_t kCleanStretchBlocks = 16;
constexpr int64_t kStreamAgainBytes = 64 * 1024;
// A full window that gets no ZACK for this long plus a few of the gaps between its ZACKs
// so far (the line's pace), or gets a damaged header (most likely the receiver's ZRPOS),
// sends the data again from the last ZACK: a receiver that is further on says where.
constexpr uint32_t kWindowWaitMs = 1000;
constexpr uint32_t kWindowWaitGaps = 4;
// On a line slower than the sender, what it streams waits in the drivers and the modem
// (tens of KiB) and an error wastes all of it: the sender keeps about this much of the
// line's time in flight, measured from the receiver's ZACKs, though never less than
// kLineWindowLeast. A line that carries more than kLineWindowMost in that time streams
// without a window.
constexpr int64_t kLineWindowMs = 250;
constexpr int64_t kLineWindowLeast = 4096;
constexpr int64_t kLineWindowMost = 64 * 1024;
constexpr uint32_t kRateSampleMs = 500;
// Late answers the closing exchange passes over before it counts them as attempts.
constexpr int kLateAnswersMax = 64;
constexpr int CAN = 0x18;
// Resends in a row that the receiver answers with nothing new before the upload fails.
constexpr int kResendsWithoutProgress = 20;
constexpr int kResendBurstMs = 1000;

enum class Outcome { done, skipped, failed };

struct Sender {
    TransferSession *session;
    int rx_buffer_size;
    int files_left;
    int64_t bytes_left;
    // Why a file of the batch was not sent although it could be read: shown again at the
    // end, and the batch fails, so "Transfer complete" never hides a file left behind.
    std::string refused;
    unsigned char block[kBlock];
};

// How the data goes out: subpacket length and the bytes that may be unconfirmed (0: the
// sender streams, as on a line without errors).
struct Pace {
    bool modem_line = false;  // short subpackets and windows only on a line at modem speed
    int block = kBlock;
    int64_t window = 0;
    int64_t clean_from = 0;  // where the last resend began, or the last change of length
    // From the line's pace while streaming (0: a fast line or not known yet); on a line at
    // modem speed the least until the first measure.
    int64_t line_window = 0;
    bool rate_started = false;
    int64_t rate_from_at = 0;
    uint32_t rate_from_ms = 0;
};

int64_t pace_window(const Pace &pace)
{
    return pace.window > 0 ? pace.window : pace.line_window;
}

// The line's pace from the ZACKs, over half a second or more; a resend starts it afresh,
// since its wait is not the line's.
void pace_note_ack(Pace &pace, int64_t at, uint32_t now)
{
    if (!pace.rate_started || at < pace.rate_from_at) {
        pace.rate_started = true;
        pace.rate_from_at = at;
        pace.rate_from_ms = now;
        return;
    }
    uint32_t ms = now - pace.rate_from_ms;
    if (ms < kRateSampleMs)
        return;
    int64_t in_window = (at - pace.rate_from_at) * kLineWindowMs / static_cast<int64_t>(ms);
    pace.line_window = in_window > kLineWindowMost ? 0 : std::max(in_window, kLineWindowLeast);
    pace.rate_from_at = at;
    pace.rate_from_ms = now;
}

void pace_after_error(Pace &pace, int64_t at)
{
    pace.rate_started = false;
    if (!pace.modem_line)
        return;
    pace.block = kShortestBlock;
    pace.window = kWindowBlocks * pace.block;
    pace.clean_from = at;
}

void pace_after_progress(Pace &pace, int64_t position)
{
    if (pace.window == 0)
        return;
    int64_t clean = position - pace.clean_from;
    if (pace.block < kBlock && clean >= kCleanStretchBlocks * pace.block) {
        pace.block *= 2;
        pace.window = kWindowBlocks * pace.block;
        pace.clean_from = position;
    } else if (pace.block == kBlock && clean >= kStreamAgainBytes) {
        pace.window = 0;
    }
}

bool is_fatal(int type)
{
    return type == kZmAborted || type == kZmCancelled || type == ZABORT || type == ZCAN;
}

// The position in the header just read: 32 bits without a sign, as they are sent.
int64_t received_position()
{
    return static_cast<int64_t>(zm_link.rx_header_value);
}

int read_header(int timeout_ms, const char *where)
{
    int type = zm_get_header(timeout_ms);
    debug_trace("zsend: %s header %d pos %lu", where, type, static_cast<unsigned long>(zm_link.rx_header_value));
    return type;
}

int start(Sender &s)
{
    zm_purge();
    const unsigned char rz[] = {'r', 'z', '\r'};
    zm_send_raw(rz, 3);
    zm_send_hex_header_value(ZRQINIT, 0);
    for (int wait = 0; wait < 10; ++wait) {
        int type = read_header(wait == 0 ? 15000 : 10000, "start");
        if (type == ZRINIT) {
            uint32_t v = zm_link.rx_header_value;
            s.rx_buffer_size = static_cast<int>(v & 0xFFFF);
            int flags = static_cast<int>(v >> 24);
            zm_link.send_crc32 = settings.zcrc32 && (flags & CANFC32) ? 1 : 0;
            zm_link.escape_controls = (flags & ESCCTL) ? 1 : 0;
            return 1;
        }
        if (type == kZmAborted) {
            zm_send_cancel();
            return 0;
        }
        if (type == kZmCancelled || type == ZABORT || type == ZCAN) {
            transfer_status(s.session, "Cancelled by remote");
            zm_send_cancel();
            return 0;
        }
        if (type == ZCHALLENGE) {
            zm_send_hex_header_value(ZACK, zm_link.rx_header_value);
        } else if (type == ZCOMMAND) {
            int length = 0;
            zm_read_data(&length, 5000);
            zm_send_hex_header_value(ZCOMPL, 0);
        } else if (type == ZRQINIT && (zm_link.rx_header_value & 0xFF) == 0) {
            // our own ZRQINIT echoed back: nothing to answer
        } else {
            zm_send_hex_header_value(ZRQINIT, 0);
        }
    }
    transfer_status(s.session, "Receiver did not start");
    zm_send_cancel();
    return 0;
}

// The CRC-32 of the file's first length bytes (all of it for 0), as a receiver asks with
// ZCRC before it resumes a partial copy.
uint32_t file_crc(FILE *file, uint32_t length)
{
    unsigned char buf[4096];
    uint32_t crc = 0xFFFFFFFFu;
    fseek(file, 0, SEEK_SET);
    uint64_t left = length != 0 ? length : UINT64_MAX;
    size_t n;
    while (left > 0 && (n = fread(buf, 1, static_cast<size_t>(std::min<uint64_t>(left, sizeof buf)), file)) > 0) {
        crc = crc32_block(crc, buf, n);
        left -= n;
    }
    return ~crc;
}

// Offers the file; the position the receiver asked for, or -1 skipped, -2 failed.
int64_t offer(Sender &s, FILE *file, const unsigned char *info, int info_len)
{
    unsigned char flags[4] = {0, 0, 0, ZCBIN};
    int type = 0;
    for (int offers = 0; offers < 11;) {
        zm_send_bin_header(ZFILE, flags);
        zm_send_data(info, info_len, ZCRCW);
        type = read_header(10000, "offer");
        if (type == ZRPOS)
            return received_position();
        if (type == ZSKIP) {
            transfer_status(s.session, "Skipped by receiver");
            return -1;
        }
        if (type == ZCRC) {
            zm_send_hex_header_value(ZCRC, file_crc(file, zm_link.rx_header_value));
            continue;
        }
        if (type == kZmAborted)
            return -2;
        if (is_fatal(type) || type == ZFIN) {
            transfer_status(s.session, "Cancelled by remote");
            return -2;
        }
        ++offers;
    }
    if (type != ZRINIT)
        transfer_status(s.session, "No response to ZFILE");
    return -2;
}

Outcome send_file(Sender &s, const char *path)
{
    const char *base = path_base_name(path);
    // The stdio buffer is declared first, so it outlives the file; blocks are read from it
    // with one system call per 64 KiB instead of per 4 KiB.
    std::vector<char> buffer(kFileBuffer);
    FileHandle file = file_open(path, "rb");
    if (file)
        setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    int64_t size = file_size(path);
    if (!file || size < 0) {
        transfer_status(s.session, "Cannot open %.50s", base);
        return Outcome::skipped;
    }
    if (size > kZmMaxPosition) {
        transfer_status(s.session, "Too large for Zmodem: %.40s", base);
        s.refused = s.session->status_text;
        return Outcome::skipped;
    }
    int64_t mtime = platform_file_mtime(path);
    if (mtime < 0)
        mtime = 0;
    transfer_begin_file(s.session, base, path_folder(path).c_str(), size);

    unsigned char info[kBlock];
    memset(info, 0, sizeof info);
    char name[256];
    copy_bounded(name, base, sizeof name);
    size_t name_len = strlen(name);
    memcpy(info, name, name_len);
    char tail[200];
    snprintf(tail, sizeof tail, "%lld %llo 100644 0 %d %lld", static_cast<long long>(size),
             static_cast<unsigned long long>(mtime), s.files_left, static_cast<long long>(s.bytes_left));
    size_t tail_len = strlen(tail);
    memcpy(info + name_len + 1, tail, tail_len);
    int info_len = static_cast<int>(name_len + 1 + tail_len + 1);

    int64_t p = offer(s, file.get(), info, info_len);
    if (p == -1) {
        return Outcome::skipped;
    }
    if (p < 0) {
        return Outcome::failed;
    }
    if (p > size)
        p = size;

    if (p != 0)
        transfer_status(s.session, "Resuming at %lld", static_cast<long long>(p));
    s.session->resume_offset = p;
    // The furthest position the receiver has confirmed (ZACK, or a ZRPOS past it). Only
    // resends that bring nothing new count: each confirmation starts the count again, so a
    // noisy line that still moves on is never given up, however long the file, while a
    // receiver that keeps asking for the same bytes is ended by the limit. A receiver asks
    // for one damaged stretch again and again until our resend reaches it (once per bad
    // subpacket or header behind it, a burst deeper the more the line holds): the requests
    // for one position within kResendBurstMs of the one counted are that one resend.
    int64_t confirmed = p;
    int resends = 0;
    int64_t burst_position = -1;
    uint32_t burst_start = 0;
    const uint32_t burst_ms = static_cast<uint32_t>(transfer_line_timeout(zm_link.line, kResendBurstMs));
    auto moved_on = [&](int64_t to) {
        confirmed = to;
        resends = 0;
        burst_position = -1;
    };
    auto resend_allowed = [&](int64_t to) {
        uint32_t now = platform_tick_ms();
        if (to > confirmed) {
            moved_on(to);
        } else if (to == burst_position && now - burst_start < burst_ms) {
            return true;
        } else if (resends == kResendsWithoutProgress) {
            zm_send_cancel();
            transfer_status(s.session, "Too many errors");
            return false;
        } else {
            ++resends;
        }
        burst_position = to;
        burst_start = now;
        return true;
    };
    int64_t position = p;
    int64_t since_sync = 0;
    // The figures count what the receiver confirmed, not what is queued to the port: a
    // ZCRCQ now and then asks a streaming receiver for a ZACK on the way.
    uint32_t last_ack_request = platform_tick_ms();
    int64_t last_ack_request_at = p;
    auto confirm = [&](int64_t at, int force) {
        if (at > confirmed && at <= position)
            moved_on(at);
        transfer_progress(s.session, confirmed, force);
    };
    auto send_from = [&](int64_t from) {
        position = from < 0 ? 0 : (from > size ? size : from);
        platform_file_seek(file.get(), position);
        zm_send_bin_header_value(ZDATA, static_cast<uint32_t>(position));
        since_sync = 0;
        last_ack_request_at = position;
    };
    Pace pace;
    pace.modem_line = transfer_line_at_modem_speed(zm_link.line);
    if (pace.modem_line)
        pace.line_window = kLineWindowLeast;
    // The furthest position a ZACK (or the ZRPOS the data restarted from) confirmed, for
    // the window.
    int64_t acked = p;
    uint32_t acked_ms = platform_tick_ms();
    uint32_t ack_gap_ms = 0;
    auto restart_at = [&](int64_t to) {
        // The receiver skips everything up to the next header: what has not left is dropped.
        zm_discard_output();
        zm_send_data(s.block, 0, ZCRCE);
        send_from(to);
        acked = position;
        acked_ms = platform_tick_ms();
    };
    send_from(p);

    for (;;) {
        // data phase
        for (;;) {
            size_t want = static_cast<size_t>(pace.block);
            size_t n = fread(s.block, 1, want, file.get());
            position += static_cast<int64_t>(n);
            since_sync += static_cast<int64_t>(n);
            bool at_end = n < want || position >= size;
            int end = ZCRCG;
            if (at_end)
                end = ZCRCE;
            else if (s.rx_buffer_size != 0 && since_sync >= s.rx_buffer_size)
                end = ZCRCW;
            else if ((pace_window(pace) > 0 && position - last_ack_request_at >= pace_window(pace) / kWindowBlocks) ||
                     platform_tick_ms() - last_ack_request >= kAckRequestMs ||
                     position - last_ack_request_at >= kAckRequestBytes)
                end = ZCRCQ;
            if (end == ZCRCQ) {
                last_ack_request = platform_tick_ms();
                last_ack_request_at = position;
            }
            zm_send_data(s.block, static_cast<int>(n), end);
            pace_after_progress(pace, position);

            if (end == ZCRCW) {
                int type = read_header(10000, "ack");
                since_sync = 0;
                if (type == ZACK) {
                    confirm(received_position(), 0);
                    acked = position;
                    // ZCRCW ended the frame: the next data needs a header of its own
                    if (!at_end) {
                        send_from(position);
                        continue;
                    }
                } else if (type == ZRPOS) {
                    int64_t to = received_position();
                    if (!resend_allowed(to))
                        return Outcome::failed;
                    pace_after_error(pace, to);
                    send_from(to);
                    acked = position;
                    continue;
                } else if (type == ZSKIP) {
                    return Outcome::skipped;
                } else if (is_fatal(type)) {
                    return Outcome::failed;
                } else {
                    send_from(position);
                    continue;
                }
            } else {
                // The answers that have come (streaming: one look a subpacket, as the
                // receiver answers seldom); with a window all of them, and waited for while
                // the window is full.
                bool restarted = false;
                bool looked = false;
                for (;;) {
                    int64_t window = pace_window(pace);
                    bool full = window > 0 && !at_end && position - acked >= window;
                    int pending = zm_rx_pending();
                    if ((pending == 0 || (window == 0 && looked)) && !full)
                        break;
                    looked = true;
                    int c = zm_raw_byte(pending > 0 ? 0 : static_cast<int>(kWindowWaitMs + kWindowWaitGaps * ack_gap_ms));
                    if (c < 0 && pending > 0)
                        continue;  // only flow control was waiting
                    int type = kZmTimeout;
                    if (c == '*' || c == CAN)
                        type = read_header(2000, "stream");
                    else if (c >= 0)
                        continue;
                    if (window > 0 && (type == kZmTimeout || type == kZmBad)) {
                        if (!resend_allowed(acked))
                            return Outcome::failed;
                        pace_after_error(pace, acked);
                        restart_at(acked);
                        restarted = true;
                        break;
                    }
                    if (type == ZRPOS) {
                        int64_t to = received_position();
                        transfer_status(s.session, "%lld: Receiver asked for a resend", static_cast<long long>(to));
                        // Only requests that give nothing new count: a noisy line that still
                        // moves on is never given up, however long the file.
                        if (!resend_allowed(to))
                            return Outcome::failed;
                        pace_after_error(pace, to);
                        restart_at(to);
                        restarted = true;
                        break;
                    }
                    if (type == ZACK) {
                        int64_t at = received_position();
                        if (at > acked && at <= position) {
                            uint32_t now = platform_tick_ms();
                            ack_gap_ms = std::min<uint32_t>(now - acked_ms, 15000);
                            acked_ms = now;
                            acked = at;
                            pace_note_ack(pace, at, now);
                        }
                        confirm(at, 0);
                    }
                    if (type == ZSKIP) {
                        return Outcome::skipped;
                    }
                    if (is_fatal(type)) {
                        return Outcome::failed;
                    }
                }
                if (restarted)
                    continue;
            }
            if (zm_abort_wanted(false)) {
                transfer_status(s.session, "Aborted from keyboard");
                return Outcome::failed;
            }
            if (at_end)
                break;
        }

        // end of file
        bool resume_data = false;
        int attempts = 0;
        int late_acks = 0;
        zm_send_bin_header_value(ZEOF, static_cast<uint32_t>(position));
        while (attempts < 11) {
            int type = read_header(10000, "eof");
            if (type == ZACK) {
                confirm(received_position(), 0);
                // A late answer to a ZCRCQ of the window, not to the ZEOF.
                if (received_position() < position && ++late_acks <= kLateAnswersMax)
                    continue;
                zm_send_bin_header_value(ZEOF, static_cast<uint32_t>(position));
                continue;
            }
            if (type == ZRINIT) {
                confirm(position, 1);
                return Outcome::done;
            }
            if (type == ZSKIP) {
                return Outcome::skipped;
            }
            if (type == ZRPOS) {
                int64_t to = received_position();
                if (!resend_allowed(to))
                    return Outcome::failed;
                send_from(to);
                resume_data = true;
                break;
            }
            if (is_fatal(type)) {
                return Outcome::failed;
            }
            ++attempts;
            if (attempts < 11)
                zm_send_bin_header_value(ZEOF, static_cast<uint32_t>(position));
        }
        if (!resume_data) {
            transfer_status(s.session, "No response to ZEOF");
            return Outcome::failed;
        }
    }
}

}  // namespace

int zmodem_send(TransferSession *session, const TransferLine &line, const char *const *paths, int count)
{
    zm_link_reset(line);
    transfer_watch_line(session, line);
    TransferLineReading reading(line);
    zm_link.session = session;
    Sender s {};
    s.session = session;
    int result = start(s);
    if (result) {
        s.files_left = count;
        for (int i = 0; i < count; ++i) {
            int64_t size = file_size(paths[i]);
            s.bytes_left += size > 0 ? size : 0;
        }
        for (int i = 0; i < count && result; ++i) {
            int64_t size = file_size(paths[i]);
            Outcome outcome = send_file(s, paths[i]);
            s.bytes_left -= size > 0 ? size : 0;
            --s.files_left;
            if (outcome == Outcome::failed) {
                zm_send_cancel();
                result = 0;
            }
        }
    }
    if (result) {
        zm_send_hex_header_value(ZFIN, 0);
        // Late answers to earlier headers (each ZEOF sent again for a late ZACK gets its own
        // ZRINIT) are passed over: spent as attempts, they left the receiver without its "OO".
        int late = 0;
        for (int attempt = 0; attempt < 5;) {
            int type = read_header(5000, "fin");
            if (type == ZFIN) {
                const unsigned char oo[] = {'O', 'O'};
                zm_send_raw(oo, 2);
                // What came behind the receiver's ZFIN is the terminal's.
                transfer_give_back(session, zm_take_unread());
                break;
            }
            if (type == kZmAborted || type == kZmCancelled)
                break;
            if ((type == ZRINIT || type == ZACK) && ++late <= kLateAnswersMax)
                continue;
            ++attempt;
        }
        if (!s.refused.empty()) {
            transfer_status(session, "%s", s.refused.c_str());
            result = 0;
        }
    }
    zm_link.session = nullptr;
    return result;
}
