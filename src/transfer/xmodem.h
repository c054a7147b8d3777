// The Xmodem family (Xmodem, 1k-Xmodem, G-1k-Xmodem, Ymodem and Ymodem-g): blocks on the
// line and the two engines. The engines run inside an open TransferSession and return 1
// on success, 0 on failure, with the reason in the session's status line.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/transfer_line.h"
#include "transfer/transfer_session.h"

constexpr int XM_SOH = 0x01;
constexpr int XM_STX = 0x02;
constexpr int XM_EOT = 0x04;
constexpr int XM_ACK = 0x06;
constexpr int XM_NAK = 0x15;
constexpr int XM_CAN = 0x18;
constexpr int XM_SUB = 0x1A;

// xmodem_read_block results besides the block size.
constexpr int kXmEot = 0;
constexpr int kXmTimeout = -1;
constexpr int kXmBad = -2;
constexpr int kXmCancelled = -3;
constexpr int kXmNoise = -4;

// Bytes through the line given to xmodem_io_reset (the engines do it at their start);
// the read-ahead here is emptied by xmodem_io_reset and xmodem_purge.
void xmodem_io_reset(const TransferLine &line);
int xmodem_get_byte(int timeout_ms);  // -1 on time-out
int xmodem_pending();
// The next byte already taken from the line and not yet read, or -1 (nothing is waited for).
int xmodem_peek();
void xmodem_purge();
// The abort check of the block loops: the keyboard is looked at on the first call after
// xmodem_io_reset and then at most every few tens of milliseconds, so a block costs no
// system call for it. 1 when the transfer is to end (as transfer_poll_abort).
int xmodem_abort_due(TransferSession *session);
// Waits until what was written has left, at most timeout_ms.
void xmodem_wait_sent(int timeout_ms);
// Reads until the line has been quiet for quiet_ms.
void xmodem_drain(int quiet_ms);
void xmodem_send_bytes(const unsigned char *data, int n);
void xmodem_send_byte(int byte);
// A byte read that was not part of the protocol (noise, text), kept while no frame follows:
// when the transfer ends with it, it belongs to the terminal.
void xmodem_pass_over(int byte);
// A frame or an answer arrived: what was passed over before it was the line's noise.
void xmodem_frame_seen();
// What was passed over since the last frame and what the read-ahead still holds, taken
// out of both; the engines give it to their session as they end.
std::string xmodem_take_unread();
// Eight CAN and eight backspaces in one write; what was read and not used is forgotten
// (after a cancel the sender's leftovers are thrown away, not shown).
void xmodem_send_cancel();
// The cancel sequence, then what the sender still sends thrown away until it is quiet.
void xmodem_cancel_and_discard();

// The whole block as it goes on the line: size 128 or 1024, data padded with SUB.
// Returns its length (132, 133, 1028 or 1029).
int xmodem_build_block(unsigned char *out, int number, const unsigned char *data, int count, int size, int crc_mode);
// 128 or 1024 for a good block (number stored), else one of the kXm results above.
int xmodem_read_block(unsigned char *buffer, int *number, int crc_mode, int first_timeout_ms);

// The last Ymodem header text: name, NUL, "size mtime-octal 100644", zero-filled to 128.
void ymodem_build_header(unsigned char out[128], const char *name, int64_t size, int64_t mtime);
// Size behind the name in a header block, -1 when absent or empty.
int64_t ymodem_header_size(const unsigned char *block, int length);

// protocol 1..5; name is the file for protocols 1..3 (null: "XMODEM.DAT").
int xmodem_receive(TransferSession *session, const TransferLine &line, int protocol, const char *name);
// protocols 1..3 send only paths[0].
int xmodem_send(TransferSession *session, const TransferLine &line, int protocol, const char *const *paths, int count);
int xmodem_wait_start(TransferSession *session, int seconds, int *crc_mode, int *streaming);
int xmodem_wait_ack(TransferSession *session, int *nak);
