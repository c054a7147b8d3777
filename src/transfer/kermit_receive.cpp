#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug_trace.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "config/settings.h"
#include "platform/file_times.h"
#include "transfer/kermit.h"
#include "transfer/kermit_attributes.h"
#include "transfer/kermit_init.h"
#include "transfer/kermit_packets.h"

namespace {

// Time-outs waiting for the Send-Init before the download gives up (each one NAKs it).
constexpr int kInitTries = 10;
// Damaged packets and time-outs in a row, with nothing good between them.
constexpr int kErrorsInARow = 25;
constexpr int kFileBuffer = 65536;
constexpr int kModemLinePacket = 1024;

struct Slot {
    bool present = false;
    bool nak_sent = false;
    int type = 0;
    std::string data;
};

struct Receiver {
    TransferSession *session = nullptr;
    KermitLink link;
    KermitInit ours;
    KermitParams params;
    std::string init_answer;
    int expected = 0;  // the next packet to take in order
    Slot slots[64];
    std::string answers[64];  // the data of the last ACK of each sequence number
    int errors = 0;
    bool ended = false;  // the batch's B came
    // Where the packets after the Send-Init began: only those are ACKed again.
    int first_data = 1;
    bool received_any = false;

    std::string remote_name;  // the F packet's, made safe; "" between files
    KermitAttributes attrs;
    bool have_attrs = false;
    std::vector<char> buffer;  // the file's stdio buffer: declared before file, so it outlives it
    FileHandle file;
    std::string path;
    std::string name;
    int64_t position = 0;
    bool skipping = false;  // the file was refused: its data is not kept
    std::string decoded;
    int files_received = 0;
    std::string incomplete;
    std::string refused;
};

int distance(int from, int to) { return (to - from) & 63; }

// How long the line may be quiet before the packet we wait for is asked for again: the
// time for two of the longest packets at the line's speed and a margin, never more than
// the sender asked for. A sender whose window is full waits for just that NAK, and its
// own time-out (what we ask for) would cost seconds each time a packet or a NAK is lost.
constexpr int kQuietMarginMs = 1500;
int timeout_ms(const Receiver &r)
{
    long speed = r.link.line.bits_per_second != nullptr ? r.link.line.bits_per_second() : 0;
    long ms = kQuietMarginMs + (speed > 0 ? 2L * r.ours.maxlx * 10000 / speed : 0);
    return transfer_line_timeout(r.link.line, static_cast<int>(std::min<long>(ms, r.params.peer_timeout_ms)));
}

// Each ACK's data is kept by sequence number: an ACK sent again says the same (the length
// to resume from, a refusal), or a sender that lost the first would take another answer.
void ack(Receiver &r, int seq, const std::string &data = "")
{
    r.answers[seq & 63] = data;
    kermit_send_packet(r.link, 'Y', seq, reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

void ack_again(Receiver &r, int seq)
{
    const std::string &data = r.answers[seq & 63];
    kermit_send_packet(r.link, 'Y', seq, reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

void nak(Receiver &r, int seq)
{
    kermit_send_packet(r.link, 'N', seq, nullptr, 0);
}

bool keep_partial()
{
    return settings.keepabort || settings.krecover;
}

int close_file(Receiver &r)
{
    int ok = 1;
    if (r.file && !file_close(r.file))
        ok = 0;
    r.buffer.clear();
    r.buffer.shrink_to_fit();
    return ok;
}

// The open file is left unfinished: kept when the user wants partial files (with the
// sender's date, so a later download can tell it is the same file), else removed.
void drop_file(Receiver &r)
{
    if (!r.file)
        return;
    close_file(r);
    note_incomplete(r.incomplete, r.name.c_str());
    if (!keep_partial()) {
        remove(r.path.c_str());
        return;
    }
    int64_t date = r.have_attrs ? kermit_date_seconds(r.attrs.date) : -1;
    if (date >= 0)
        platform_set_file_mtime(r.path.c_str(), date);
}

int fail(Receiver &r, const char *error_packet)
{
    if (error_packet != nullptr)
        kermit_send_error(r.link, r.expected, error_packet);
    drop_file(r);
    return 0;
}

int fail_aborted(Receiver &r)
{
    if (r.session->lost)
        return fail(r, nullptr);
    transfer_status(r.session, "Aborted from keyboard");
    return fail(r, "Cancelled by user");
}

std::string decode_text(const Receiver &r, const std::string &data)
{
    std::string text;
    kermit_decode(r.params.receive_coding, reinterpret_cast<const unsigned char *>(data.data()), data.size(), text);
    return text;
}

// Kermit's common form of a name is upper case ("DATA.BIN", as C-Kermit sends by default):
// a name without a lower-case letter is taken in lower case, as C-Kermit takes it.
std::string local_form(std::string name)
{
    if (std::any_of(name.begin(), name.end(), [](char c) { return islower(static_cast<unsigned char>(c)); }))
        return name;
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

// The partial file may be resumed: the user allows it, the sender offers to (its RESEND),
// the file has the same date as the offered one and is shorter.
bool resumable(const Receiver &r, int64_t existing)
{
    if (!settings.krecover || !r.params.resend || !r.have_attrs || r.attrs.disposition != 'R')
        return false;
    if (existing < 1 || r.attrs.size <= existing)
        return false;
    int64_t offered = kermit_date_seconds(r.attrs.date);
    return offered >= 0 && offered == platform_file_mtime(r.path.c_str());
}

// Opens the file for the offer made so far; the data of the ACK to the sender's A packet in
// *answer: none, the length to resume from as attribute '1', or "N" with the attribute why.
int open_file(Receiver &r, std::string *answer)
{
    r.path = path_join(std::string(settings.downdir), r.remote_name.c_str());
    r.position = 0;
    r.skipping = false;
    int64_t size = r.have_attrs ? r.attrs.size : -1;
    int64_t existing = file_exists(r.path.c_str()) ? file_size(r.path.c_str()) : -1;
    bool resume = resumable(r, existing);
    int64_t free_space = disk_free(settings.downdir);
    if (size > 0 && free_space >= 0 && free_space < size - (resume ? existing : 0)) {
        transfer_status(r.session, "Not enough space for %.30s (%lld)", r.remote_name.c_str(),
                        static_cast<long long>(size));
        r.refused = r.session->status_text;
        r.skipping = true;
        if (answer != nullptr)
            *answer = "N1";
        return 1;
    }
    if (resume) {
        r.file = file_open(r.path.c_str(), "ab");
        r.position = existing;
    } else if (unique_file_name(r.path) == 1) {
        r.file = file_open(r.path.c_str(), "wb");
    }
    r.name = path_base_name(r.path.c_str());
    if (!r.file) {
        transfer_status(r.session, "Cannot create %.40s", r.name.c_str());
        r.refused = r.session->status_text;
        r.skipping = true;
        if (answer != nullptr)
            *answer = "N+";
        return 1;
    }
    r.buffer.resize(kFileBuffer);
    setvbuf(r.file.get(), r.buffer.data(), _IOFBF, kFileBuffer);
    transfer_begin_file(r.session, r.name.c_str(), path_folder(r.path.c_str()).c_str(), size);
    r.session->resume_offset = r.position;
    transfer_progress(r.session, r.position, 1);
    if (answer != nullptr) {
        answer->clear();
        if (r.position > 0) {
            std::string length = std::to_string(r.position);
            *answer = '1';
            answer->push_back(static_cast<char>(kermit_tochar(static_cast<int>(length.size()))));
            *answer += length;
        }
    }
    if (r.position > 0)
        transfer_status(r.session, "Same date, shorter: resuming at %lld", static_cast<long long>(r.position));
    return 1;
}

int write_failed(Receiver &r, int error_code)
{
    transfer_write_failed(r.session, error_code);
    return fail(r, "Write failed");
}

// The Z packet: the file is complete, or the sender discards it ("D").
int end_file(Receiver &r, const std::string &data)
{
    if (!r.file && !r.skipping && !r.remote_name.empty()) {
        if (!open_file(r, nullptr))
            return 0;
    }
    bool discard = !data.empty() && data[0] == 'D';
    if (r.file) {
        if (discard) {
            transfer_status(r.session, "%.40s discarded by sender", r.name.c_str());
            drop_file(r);
        } else {
            errno = 0;
            if (!close_file(r))
                return write_failed(r, errno);
            int64_t date = r.have_attrs ? kermit_date_seconds(r.attrs.date) : -1;
            if (date >= 0)
                platform_set_file_mtime(r.path.c_str(), date);
            transfer_progress(r.session, r.position, 1);
            transfer_status(r.session, "%.50s received", r.name.c_str());
            ++r.files_received;
        }
    }
    r.remote_name.clear();
    r.have_attrs = false;
    r.skipping = false;
    return 1;
}

// A packet in its turn. 1 to go on, 0 for a failure (handled).
int take(Receiver &r, int seq, int type, const std::string &data)
{
    switch (type) {
    case 'D': {
        if (!r.file && !r.skipping) {
            if (r.remote_name.empty()) {
                transfer_status(r.session, "Data before a file header");
                return fail(r, "Data before a file header");
            }
            if (!open_file(r, nullptr))
                return 0;
        }
        r.decoded.clear();
        if (kermit_decode(r.params.receive_coding, reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                          r.decoded) < 0) {
            transfer_status(r.session, "Bad data in packet %d", seq);
            return fail(r, "Bad data prefixing");
        }
        if (r.skipping)
            return 1;
        errno = 0;
        if (!r.decoded.empty() && fwrite(r.decoded.data(), 1, r.decoded.size(), r.file.get()) != r.decoded.size())
            return write_failed(r, errno);
        r.position += static_cast<int64_t>(r.decoded.size());
        transfer_progress(r.session, r.position, 0);
        return 1;
    }
    case 'F':
        if (r.file)
            drop_file(r);
        r.remote_name = received_file_name(local_form(decode_text(r, data)).c_str(), "KERMIT.DAT");
        r.have_attrs = false;
        r.skipping = false;
        transfer_begin_file(r.session, r.remote_name.c_str(), settings.downdir, -1);
        ack(r, seq);
        return 1;
    case 'A': {
        r.attrs = kermit_parse_attributes(data);
        r.have_attrs = true;
        std::string answer;
        if (!r.file && !open_file(r, &answer))
            return 0;
        ack(r, seq, answer);
        return 1;
    }
    case 'Z':
        if (!end_file(r, data))
            return 0;
        ack(r, seq);
        return 1;
    case 'B':
        ack(r, seq);
        r.ended = true;
        return 1;
    case 'S':
        ack(r, seq, r.init_answer);
        return 1;
    default:
        transfer_status(r.session, "Unexpected packet %c", type);
        return fail(r, "Unexpected packet type");
    }
}

int wait_init(Receiver &r)
{
    r.link.strip_parity = true;
    KermitPacket packet;
    // A NAK first: a sender waiting on its Send-Init sends it again at once.
    for (int attempt = 0; attempt < kInitTries; ++attempt) {
        nak(r, 0);
        int result = kermit_read_packet(r.link, packet, transfer_line_timeout(r.link.line, r.ours.timeout_s * 1000));
        if (result == kKermitAborted)
            return fail_aborted(r);
        if (result != kKermitGood) {
            transfer_status(r.session, "%s, waiting for the sender", result == kKermitTimeout ? "Timeout" : "Bad packet");
            continue;
        }
        if (packet.type == 'E') {
            transfer_status(r.session, "Remote: %.50s", packet.data.c_str());
            return 0;
        }
        if (packet.type != 'S')
            continue;
        KermitInit theirs = kermit_parse_init(packet.data);
        // The answer takes the sender's block check (every one is known here), so both
        // sides use the one it asked for.
        r.ours.check_type = theirs.check_type;
        r.params = kermit_negotiate(r.ours, theirs, false);
        r.init_answer = kermit_encode_init(r.ours);
        kermit_send_packet(r.link, 'Y', packet.seq, reinterpret_cast<const unsigned char *>(r.init_answer.data()),
                           r.init_answer.size(), 1);
        r.link.check_type = r.params.check_type;
        r.link.npad = r.params.npad;
        r.link.padc = r.params.padc;
        r.link.eol = r.params.eol;
        r.link.strip_parity = r.params.seven_bit;
        r.expected = (packet.seq + 1) & 63;
        debug_trace("krecv: check %d window %d qbin %c rept %c attrs %d stream %d", r.params.check_type,
                    r.params.window, r.params.receive_coding.qbin ? r.params.receive_coding.qbin : '-',
                    r.params.receive_coding.rept ? r.params.receive_coding.rept : '-', r.params.attributes,
                    r.params.streaming);
        return 1;
    }
    transfer_status(r.session, "No sender");
    return 0;
}

int run(Receiver &r)
{
    if (!wait_init(r))
        return 0;
    const int window = std::max(1, r.params.window);
    const bool streaming = r.params.streaming;
    KermitPacket packet;
    while (!r.ended) {
        int result = kermit_read_packet(r.link, packet, timeout_ms(r));
        if (result == kKermitAborted)
            return fail_aborted(r);
        if (result != kKermitGood) {
            transfer_status(r.session, "%lld: %s, packet %d", static_cast<long long>(r.position),
                            result == kKermitTimeout ? "Timeout" : "Bad packet", r.expected);
            if (streaming && result == kKermitBad) {
                transfer_status(r.session, "Packet error while streaming");
                return fail(r, "Transmission error while streaming");
            }
            if (++r.errors > kErrorsInARow) {
                transfer_status(r.session, "Too many retries");
                return fail(r, "Too many retries");
            }
            if (result == kKermitTimeout && r.received_any) {
                // The sender may be waiting on ACKs that were lost, not on this NAK (C-Kermit
                // takes no NAK for a packet it has not sent as the ACK of the rest): the
                // ACKs of the window before the packet asked for go again.
                for (int k = window - 1; k >= 1; --k) {
                    int seq = (r.expected - k) & 63;
                    if (distance(r.first_data, seq) < distance(r.first_data, r.expected))
                        ack_again(r, seq);
                }
            }
            nak(r, r.expected);
            r.slots[r.expected].nak_sent = true;
            continue;
        }
        if (packet.type == 'E') {
            transfer_status(r.session, "Remote: %.50s", decode_text(r, packet.data).c_str());
            return fail(r, nullptr);
        }
        r.errors = 0;
        int d = distance(r.expected, packet.seq);
        if (!r.received_any && d < window) {
            r.received_any = true;
            r.first_data = r.expected;
        }
        if (d >= window) {
            // Already taken (its ACK was lost): answered again; anything else is stale.
            if (d >= 64 - window) {
                if (packet.type == 'S')
                    kermit_send_packet(r.link, 'Y', packet.seq, reinterpret_cast<const unsigned char *>(r.init_answer.data()),
                                       r.init_answer.size(), 1);
                else
                    ack_again(r, packet.seq);
            }
            continue;
        }
        Slot &slot = r.slots[packet.seq];
        if (!slot.present) {
            slot.present = true;
            slot.type = packet.type;
            slot.data.swap(packet.data);
        }
        if (packet.type == 'D' && !streaming)
            ack(r, packet.seq);
        // The packets before this one that have not come are asked for once each.
        for (int k = 0; k < d; ++k) {
            Slot &missing = r.slots[(r.expected + k) & 63];
            if (!missing.present && !missing.nak_sent) {
                nak(r, (r.expected + k) & 63);
                missing.nak_sent = true;
            }
        }
        while (r.slots[r.expected].present && !r.ended) {
            Slot &next = r.slots[r.expected];
            int seq = r.expected;
            next.present = false;
            next.nak_sent = false;
            std::string data;
            data.swap(next.data);
            r.expected = (r.expected + 1) & 63;
            r.slots[(r.expected + window - 1) & 63].nak_sent = false;
            if (!take(r, seq, next.type, data))
                return 0;
        }
        if (kermit_abort_due(r.link))
            return fail_aborted(r);
    }
    transfer_give_back(r.session, kermit_take_unread(r.link));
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

}  // namespace

int kermit_receive(TransferSession *session, const TransferLine &line)
{
    Receiver r;
    r.session = session;
    kermit_link_start(r.link, session, line);
    TransferLineReading reading(line);
    r.ours = kermit_local_init(kermit_reliable_line(line));
    // On a line at modem speeds a damaged long packet costs seconds; at 1e-4 noise most of
    // 9 KiB ones are. Shorter ones still leave the windows nearly all of a clean line.
    if (transfer_line_at_modem_speed(line))
        r.ours.maxlx = kModemLinePacket;
    r.params.peer_timeout_ms = r.ours.timeout_s * 1000;
    return run(r);
}
