// Kermit's packets on the line: the block checks, the prefixed encoding of data (control,
// 8th-bit and repeat prefixes), and building, sending and reading whole packets, normal
// and long, through a read-ahead over the TransferLine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/transfer_line.h"
#include "transfer/transfer_session.h"

constexpr int kKermitMark = 0x01;
constexpr int kKermitNormalMax = 94;    // the longest packet without the long form
constexpr int kKermitLongMax = 9024;    // 95 * 95 - 1, the long form's limit
constexpr int kKermitMaxWindow = 31;

constexpr unsigned char kermit_tochar(int x) { return static_cast<unsigned char>(x + 32); }
constexpr int kermit_unchar(int c) { return (c & 0x7F) - 32; }

// The block checks over the bytes as sent: 1 (a six-bit sum), 2 (a twelve-bit sum) and 3
// (CRC-16 in Kermit's bit order), each written as 1, 2 or 3 printable characters.
int kermit_check_length(int type);
void kermit_check(int type, const unsigned char *data, size_t n, unsigned char *out);
uint16_t kermit_crc16(const unsigned char *data, size_t n);

// How data is encoded in both directions, as negotiated.
struct KermitCoding {
    unsigned char qctl = '#';  // the control prefix the packet's sender uses
    unsigned char qbin = 0;    // the 8th-bit prefix, 0 when none
    unsigned char rept = 0;    // the repeat prefix, 0 when none
    // On an 8-bit line: control characters go bare, but for those a line or the far side
    // may act on (the mark, CR, XON/XOFF, NUL, Ctrl-C, DEL and their 8-bit twins).
    bool bare_controls = false;
};

// Encodes from data[0..n) into out, at most capacity characters and never a prefix sequence
// split; *consumed says how many bytes went in. The characters written.
int kermit_encode(const KermitCoding &coding, const unsigned char *data, size_t n, size_t *consumed,
                  unsigned char *out, int capacity);
// Decodes a packet's data field into out (room for 94 * length bytes is never needed: at
// most 94 per repeat prefix, so out holds 94 * 9024 / 3 at most; the caller sizes it).
// The bytes decoded, -1 for a malformed field.
long kermit_decode(const KermitCoding &coding, const unsigned char *data, size_t n, std::string &out);

// The results of kermit_read_packet besides kKermitGood.
constexpr int kKermitGood = 0;
constexpr int kKermitTimeout = -1;
constexpr int kKermitBad = -2;      // a damaged packet (its check, its length)
constexpr int kKermitAborted = -3;  // the user pressed Esc, or the line went away

struct KermitPacket {
    int seq = 0;
    int type = 0;
    std::string data;  // the data field as sent, still encoded
};

// The line with its read-ahead; one at a time (the engines run one transfer).
struct KermitLink {
    TransferLine line {};
    TransferSession *session = nullptr;
    // 7-bit characters only from the far side (a line with parity, or a peer that asked
    // for 8th-bit prefixing): the top bit is dropped from what arrives.
    bool strip_parity = false;
    int check_type = 1;
    int npad = 0;
    unsigned char padc = 0;
    unsigned char eol = '\r';
    uint32_t last_abort_check = 0;
};

void kermit_link_start(KermitLink &link, TransferSession *session, const TransferLine &line);
// Builds and writes a packet with the link's check type (Send-Init and its answer: 1).
// 1 when the line took it.
int kermit_send_packet(KermitLink &link, int type, int seq, const unsigned char *data, size_t n, int check_type = 0);
// The same packet as a block of bytes, kept by the sender for a resend.
void kermit_build_packet(const KermitLink &link, int type, int seq, const unsigned char *data, size_t n,
                         int check_type, std::string &out);
int kermit_write(KermitLink &link, const std::string &bytes);
// Reads the next packet; a Send-Init ('S') is always taken with check type 1. timeout_ms
// is at the line's scale already.
int kermit_read_packet(KermitLink &link, KermitPacket &packet, int timeout_ms);
// 1 when the start of a packet has arrived and not yet been read. What comes before it
// (the far side's end of line after each packet, an echo) is dropped here, as the packet
// reader would skip it: taken for an answer, it made a sender wait a whole time-out for a
// packet nobody sent (while streaming, 15 s after the first ACK's CR).
int kermit_input_waiting(KermitLink &link);
// Looks at the keyboard and the line at most every 50 ms; 1 when the transfer is to end.
int kermit_abort_due(KermitLink &link);
// An E-packet with the text, then what the far side still sends thrown away until quiet.
void kermit_send_error(KermitLink &link, int seq, const char *text);
// What the read-ahead holds unread, taken out of it.
std::string kermit_take_unread(KermitLink &link);
