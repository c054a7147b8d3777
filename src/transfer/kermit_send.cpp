#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/debug_trace.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "transfer/kermit.h"
#include "transfer/kermit_attributes.h"
#include "transfer/kermit_init.h"
#include "transfer/kermit_packets.h"

namespace {

// Sends of one packet (or of the oldest of a window) before the transfer gives up.
constexpr int kRetries = 10;
// Resends of one packet the receiver asked for: each NAK shows it is there, and on a noisy
// line a long packet may be damaged several times over.
constexpr int kNaksPerPacket = 30;
constexpr int kShortestData = 200;
constexpr int kCleanPackets = 32;
constexpr size_t kModemLineWindow = 2;
constexpr int kInitTimeoutMs = 3000;
constexpr size_t kFileBuffer = 256 * 1024;

enum class Outcome { done, refused, failed };

struct Slot {
    int seq;
    std::string bytes;
    bool acked;
    int retries;  // resends after a time-out
    int naks;     // resends the receiver asked for
};

struct Sender {
    TransferSession *session = nullptr;
    KermitLink link;
    KermitParams params;
    int seq = 0;
    std::string refused;  // why a file was refused, shown again at the end
    bool cancel_file = false;
    bool cancel_batch = false;
};

int next_seq(int seq) { return (seq + 1) & 63; }

int reply_timeout(const Sender &s)
{
    return transfer_line_timeout(s.link.line, s.params.peer_timeout_ms);
}

// How long an answer may take before the oldest packet goes again: the time the line needs
// for what is unconfirmed, and a margin for the far side's turn-around; never longer than
// the receiver asked. A resend of a packet the receiver has costs only its ACK again; the
// receiver's own time-out would cost seconds (C-Kermit's is what we ask for, 7 s).
constexpr int kTurnAroundMs = 1500;
int resend_wait(const Sender &s, long unconfirmed_bytes)
{
    long speed = s.link.line.bits_per_second != nullptr ? s.link.line.bits_per_second() : 0;
    long ms = kTurnAroundMs + (speed > 0 ? unconfirmed_bytes * 10000 / speed : 0);
    return transfer_line_timeout(s.link.line, static_cast<int>(std::min<long>(ms, s.params.peer_timeout_ms)));
}

// The characters of data one packet of this session carries at most.
int data_capacity(const Sender &s)
{
    int check = kermit_check_length(s.params.check_type);
    int room = s.params.send_max > kKermitNormalMax ? s.params.send_max - 6 - check : s.params.send_max - 2 - check;
    return std::max(room, 8);
}

int fail_aborted(Sender &s)
{
    if (!s.session->lost) {
        transfer_status(s.session, "Aborted from keyboard");
        kermit_send_error(s.link, s.seq, "Cancelled by user");
    }
    return 0;
}

// The line would not take a packet: the user's Esc held it back, or it failed.
int fail_write(Sender &s)
{
    if (transfer_poll_abort(s.session))
        return fail_aborted(s);
    transfer_status(s.session, "Write failed");
    return 0;
}

int fail_remote(Sender &s, const KermitPacket &p)
{
    std::string text;
    kermit_decode(s.params.receive_coding, reinterpret_cast<const unsigned char *>(p.data.data()), p.data.size(), text);
    transfer_status(s.session, "Remote: %.50s", text.c_str());
    return 0;
}

int fail_retries(Sender &s)
{
    transfer_status(s.session, "Too many retries");
    kermit_send_error(s.link, s.seq, "Too many retries");
    return 0;
}

// One packet out and its ACK back, resent on a NAK, a damaged answer or a time-out. An
// answer to another packet (a late ACK of the window) is passed over.
int exchange(Sender &s, int type, const std::string &data, KermitPacket &ack, int timeout_ms = 0, int check_type = 0)
{
    std::string packet;
    kermit_build_packet(s.link, type, s.seq, reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                        check_type, packet);
    if (timeout_ms == 0)
        timeout_ms = resend_wait(s, static_cast<long>(packet.size()));
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        if (!kermit_write(s.link, packet))
            return fail_write(s);
        for (;;) {
            int r = kermit_read_packet(s.link, ack, timeout_ms);
            if (r == kKermitAborted)
                return fail_aborted(s);
            if (r == kKermitTimeout) {
                    transfer_status(s.session, "Timeout, packet %d", s.seq);
                break;
            }
            if (r == kKermitBad) {
                transfer_status(s.session, "Bad packet, packet %d", s.seq);
                break;
            }
            if (ack.type == 'E')
                return fail_remote(s, ack);
            if (ack.type == 'Y' && ack.seq == s.seq)
                return 1;
            if (ack.type == 'N' && ack.seq == next_seq(s.seq)) {
                ack.data.clear();  // the receiver has this one and waits for the next
                return 1;
            }
            if (ack.type == 'N' && ack.seq == s.seq) {
                transfer_status(s.session, "NAK, packet %d", s.seq);
                break;
            }
        }
    }
    return fail_retries(s);
}

int send_init(Sender &s)
{
    KermitInit ours = kermit_local_init(kermit_reliable_line(s.link.line));
    KermitPacket ack;
    s.link.strip_parity = true;  // the exchange is all 7-bit; a peer with parity sets the top bit
    if (!exchange(s, 'S', kermit_encode_init(ours), ack, transfer_line_timeout(s.link.line, kInitTimeoutMs), 1))
        return 0;
    KermitInit theirs = kermit_parse_init(ack.data);
    s.params = kermit_negotiate(ours, theirs, true);
    s.link.check_type = s.params.check_type;
    s.link.npad = s.params.npad;
    s.link.padc = s.params.padc;
    s.link.eol = s.params.eol;
    s.link.strip_parity = s.params.seven_bit;
    debug_trace("ksend: check %d max %d window %d qbin %c rept %c attrs %d stream %d", s.params.check_type,
                s.params.send_max, s.params.window, s.params.send_coding.qbin ? s.params.send_coding.qbin : '-',
                s.params.send_coding.rept ? s.params.send_coding.rept : '-', s.params.attributes, s.params.streaming);
    s.seq = next_seq(s.seq);
    return 1;
}

std::string encoded(const Sender &s, const std::string &text)
{
    std::vector<unsigned char> out(text.size() * 4 + 4);
    size_t consumed = 0;
    int n = kermit_encode(s.params.send_coding, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                          &consumed, out.data(), static_cast<int>(out.size()));
    return std::string(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(n));
}

std::string refusal_reason(const std::string &answer)
{
    char why = answer.size() > 1 ? answer[1] : ' ';
    switch (why) {
    case '1':
    case '!':
        return "too large";
    case '#':
        return "not newer";
    case '+':
        return "exists";
    case '"':
        return "type";
    default:
        return "refused";
    }
}

// What one ACK of a data packet says besides the ACK: the receiver wants this file (X)
// or the whole batch (Z) to end.
void note_interrupt(Sender &s, const KermitPacket &ack)
{
    if (ack.data.empty())
        return;
    if (ack.data[0] == 'X')
        s.cancel_file = true;
    else if (ack.data[0] == 'Z')
        s.cancel_batch = true;
}

// Data packets through the window (or streamed), until the file ends or the receiver asks
// to stop it. 1 when every packet was acknowledged.
int send_data(Sender &s, FILE *file, int64_t start)
{
    const int capacity = data_capacity(s);
    // The packets' length follows the line: halved at each error (down to kShortestData),
    // doubled again after a clean stretch. A long packet on a noisy line is mostly damaged
    // and costs all of itself each time.
    int length = capacity;
    int clean = 0;
    const auto line_error = [&] {
        length = std::max(std::min(kShortestData, capacity), length / 2);
        clean = 0;
    };
    const bool streaming = s.params.streaming;
    // On a line at modem speeds the modem and the drivers hold what is sent, and a full
    // window queued there puts each resend behind it (at 1e-4 noise there are many). Two
    // packets in flight keep a clean line busy while the older is acknowledged.
    size_t window = static_cast<size_t>(std::max(1, s.params.window));
    if (transfer_line_at_modem_speed(s.link.line))
        window = std::min(window, kModemLineWindow);
    std::vector<unsigned char> buffer(kFileBuffer);
    std::vector<unsigned char> packet_data(static_cast<size_t>(capacity));
    size_t pos = 0;
    size_t len = 0;
    bool at_end = false;
    int64_t handed = start;
    std::deque<Slot> slots;
    std::string bytes;
    KermitPacket reply;
    long unconfirmed = 0;  // bytes of the packets in slots

    for (;;) {
        // Sends while the window has room.
        while (!at_end && !s.cancel_file && !s.cancel_batch && (streaming || slots.size() < window)) {
            if (len - pos < static_cast<size_t>(kKermitLongMax) && !feof(file)) {
                memmove(buffer.data(), buffer.data() + pos, len - pos);
                len -= pos;
                pos = 0;
                len += fread(buffer.data() + len, 1, buffer.size() - len, file);
                if (ferror(file)) {
                    transfer_status(s.session, "Read error");
                    kermit_send_error(s.link, s.seq, "Read error");
                    return 0;
                }
            }
            if (pos >= len) {
                at_end = true;
                break;
            }
            size_t consumed = 0;
            int n = kermit_encode(s.params.send_coding, buffer.data() + pos, len - pos, &consumed, packet_data.data(),
                                  length);
            pos += consumed;
            handed += static_cast<int64_t>(consumed);
            kermit_build_packet(s.link, 'D', s.seq, packet_data.data(), static_cast<size_t>(n), 0, bytes);
            if (!kermit_write(s.link, bytes))
                return fail_write(s);
            if (!streaming) {
                unconfirmed += static_cast<long>(bytes.size());
                slots.push_back(Slot{s.seq, bytes, false, 0, 0});
            }
            s.seq = next_seq(s.seq);
            transfer_progress(s.session, handed, 0);
            if (kermit_abort_due(s.link))
                return fail_aborted(s);
            if (kermit_input_waiting(s.link))
                break;  // answers first: a NAK is best served at once
        }
        bool done_sending = at_end || s.cancel_file || s.cancel_batch;
        if (slots.empty() && done_sending)
            return 1;
        bool must_wait = done_sending || (!streaming && slots.size() >= window);
        if (!must_wait && !kermit_input_waiting(s.link))
            continue;
        int r = kermit_read_packet(s.link, reply, streaming ? reply_timeout(s) : resend_wait(s, unconfirmed));
        if (r == kKermitAborted)
            return fail_aborted(s);
        if (r == kKermitTimeout || r == kKermitBad) {
            if (streaming) {
                if (r == kKermitTimeout)
                    continue;  // nothing to wait for: the next packet goes out
                transfer_status(s.session, "Bad packet while streaming");
                continue;
            }
            Slot *oldest = nullptr;
            for (Slot &slot : slots)
                if (!slot.acked) {
                    oldest = &slot;
                    break;
                }
            transfer_status(s.session, "%s, packet %d", r == kKermitTimeout ? "Timeout" : "Bad packet",
                            oldest != nullptr ? oldest->seq : s.seq);
            if (oldest == nullptr)
                continue;
            line_error();
            if (r == kKermitBad)
                continue;
            if (++oldest->retries > kRetries)
                return fail_retries(s);
            if (!kermit_write(s.link, oldest->bytes))
                return fail_aborted(s);
            continue;
        }
        if (reply.type == 'E')
            return fail_remote(s, reply);
        if (streaming) {
            if (reply.type == 'N') {
                transfer_status(s.session, "Packet error while streaming");
                kermit_send_error(s.link, s.seq, "Transmission error while streaming");
                return 0;
            }
            note_interrupt(s, reply);
            continue;
        }
        if (reply.type == 'Y') {
            for (Slot &slot : slots)
                if (slot.seq == reply.seq && !slot.acked) {
                    slot.acked = true;
                    note_interrupt(s, reply);
                    if (++clean >= kCleanPackets) {
                        length = std::min(capacity, length * 2);
                        clean = 0;
                    }
                }
        } else if (reply.type == 'N') {
            // The packet asked for, or (a NAK for the one after the last sent: the
            // receiver waited for more) the oldest not confirmed, which the receiver
            // answers again if it has it: a NAK is never taken for the ACKs it may stand for.
            Slot *wanted = nullptr;
            for (Slot &slot : slots)
                if (!slot.acked && (slot.seq == reply.seq || (reply.seq == s.seq && wanted == nullptr)))
                    wanted = &slot;
            if (wanted != nullptr) {
                line_error();
                transfer_status(s.session, "NAK, packet %d", wanted->seq);
                if (++wanted->naks > kNaksPerPacket)
                    return fail_retries(s);
                if (!kermit_write(s.link, wanted->bytes))
                    return fail_aborted(s);
            }
        }
        while (!slots.empty() && slots.front().acked) {
            unconfirmed -= static_cast<long>(slots.front().bytes.size());
            slots.pop_front();
        }
    }
}

Outcome send_file(Sender &s, const char *path)
{
    const char *name = path_base_name(path);
    FileHandle file = file_open(path, "rb");
    if (!file) {
        transfer_status(s.session, "Cannot open %.40s", name);
        s.refused = s.session->status_text;
        return Outcome::refused;
    }
    int64_t size = file_size(path);
    transfer_begin_file(s.session, name, path_folder(path).c_str(), size);
    s.cancel_file = false;
    KermitPacket ack;
    if (!exchange(s, 'F', encoded(s, name), ack))
        return Outcome::failed;
    s.seq = next_seq(s.seq);
    if (s.params.attributes) {
        if (!exchange(s, 'A', kermit_build_attributes(size, platform_file_mtime(path)), ack))
            return Outcome::failed;
        s.seq = next_seq(s.seq);
        if (!ack.data.empty() && ack.data[0] == 'N') {
            transfer_status(s.session, "%.40s refused: %s", name, refusal_reason(ack.data).c_str());
            s.refused = s.session->status_text;
            if (!exchange(s, 'Z', "D", ack))
                return Outcome::failed;
            s.seq = next_seq(s.seq);
            return Outcome::refused;
        }
    }
    if (!send_data(s, file.get(), 0))
        return Outcome::failed;
    bool interrupted = s.cancel_file || s.cancel_batch;
    if (!exchange(s, 'Z', interrupted ? "D" : "", ack))
        return Outcome::failed;
    s.seq = next_seq(s.seq);
    if (interrupted) {
        transfer_status(s.session, "%.40s cancelled by receiver", name);
        s.refused = s.session->status_text;
        return Outcome::refused;
    }
    transfer_progress(s.session, size, 1);
    transfer_status(s.session, "%.50s sent", name);
    return Outcome::done;
}

}  // namespace

int kermit_send(TransferSession *session, const TransferLine &line, const char *const *paths, int count)
{
    Sender s;
    s.session = session;
    kermit_link_start(s.link, session, line);
    TransferLineReading reading(line);
    if (!send_init(s))
        return 0;
    for (int i = 0; i < count && !s.cancel_batch; ++i) {
        Outcome outcome = send_file(s, paths[i]);
        if (outcome == Outcome::failed)
            return 0;
    }
    KermitPacket ack;
    if (!exchange(s, 'B', "", ack))
        return 0;
    transfer_give_back(session, kermit_take_unread(s.link));
    if (!s.refused.empty()) {
        transfer_status(session, "%s", s.refused.c_str());
        return 0;
    }
    return 1;
}
