// Zmodem framing shared by the receiver and the sender: hex and binary headers, data
// subpackets with ZDLE escaping and their CRCs, in both directions.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/transfer_line.h"
#include "transfer/transfer_session.h"

constexpr int ZPAD = '*';
constexpr int ZDLE = 0x18;
constexpr int ZBIN = 'A';
constexpr int ZHEX = 'B';
constexpr int ZBIN32 = 'C';
constexpr int ZCRCE = 'h';
constexpr int ZCRCG = 'i';
constexpr int ZCRCQ = 'j';
constexpr int ZCRCW = 'k';
constexpr int ZRUB0 = 'l';
constexpr int ZRUB1 = 'm';

enum ZmodemFrame : int {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
    ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
    ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18,
};

constexpr int CANFDX = 0x01;
constexpr int CANOVIO = 0x02;
constexpr int CANFC32 = 0x20;
constexpr int ESCCTL = 0x40;
constexpr int ZCBIN = 1;

// Read results below 0.
constexpr int kZmBad = -1;
constexpr int kZmTimeout = -2;
constexpr int kZmCancelled = -3;
constexpr int kZmAborted = -4;

constexpr int kZmMaxData = 8192;
constexpr int kZmTxBuffer = 16440;

// The largest size or position a header's 32 bits can express (4 GiB - 1); positions on
// the line are unsigned.
constexpr int64_t kZmMaxPosition = 0xFFFFFFFF;

struct ZmodemLink {
    TransferLine line;
    TransferSession *session;  // null: no abort check, no status
    int escape_controls;
    int send_crc32;
    int rx_header_crc32;
    uint32_t rx_header_value;
    int last_sent;
    unsigned char tx[kZmTxBuffer];
    int tx_count;
    int rx_cancel_count;
    unsigned char rx_data[kZmMaxData + 1];
    // Bytes taken from the port ahead of the reader, so bytes are not fetched one by one.
    unsigned char rx_ahead[16384];
    int rx_ahead_pos;
    int rx_ahead_count;
    uint32_t last_abort_poll;  // tick of the last keyboard look while refilling
};
extern ZmodemLink zm_link;

// Everything back to the start of a transfer on line (the read-ahead is emptied too).
void zm_link_reset(const TransferLine &line);

// The four header bytes of a 32-bit value, P0 lowest.
void zm_position_bytes(uint32_t value, unsigned char out[4]);

void zm_send_byte(int byte);
void zm_flush();
void zm_send_hex_header(int type, const unsigned char bytes[4]);
void zm_send_bin_header(int type, const unsigned char bytes[4]);
void zm_send_hex_header_value(int type, uint32_t value);
void zm_send_bin_header_value(int type, uint32_t value);
// Sends count bytes of data as one subpacket ending in frame_end.
void zm_send_data(const unsigned char *data, int count, int frame_end);
// Raw bytes straight to the line (the cancel sequence, "OO", "rz\r").
void zm_send_raw(const unsigned char *data, int count);
void zm_send_cancel();

// 1 when the user asked to stop or the line has gone (0 without a session). The keyboard
// costs a system call: unless forced, it is looked at once 50 ms have passed since the last look.
int zm_abort_wanted(bool force);

// One byte from the line (XON/XOFF dropped, no ZDLE decoding), or -1 on time-out; what
// the read-ahead does not hold is taken one byte at a time, nothing beyond it.
int zm_raw_byte(int timeout_ms);
// Bytes already received and not yet read.
int zm_rx_pending();
// Discards what has been received.
void zm_purge();
// What the read-ahead holds that nobody has read, taken out of it: what came after a
// session's last frame belongs to the terminal.
std::string zm_take_unread();
// Discards what was sent and has not left for the line yet: the frame buffer and the
// driver's queue. The receiver ignores everything up to the next header after it asked
// for a resend, so none of that is worth the line's time.
void zm_discard_output();

int zm_read_byte(int timeout_ms);
// Into zm_link.rx_data; the frame end character or a negative code.
int zm_read_data(int *length, int timeout_ms);
int zm_get_header(int timeout_ms);
