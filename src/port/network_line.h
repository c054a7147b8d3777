// A network call as the port's line: the dial (name resolution and connecting, off the main
// thread), then the connection itself, read by the port's reader thread and written by
// port_write. Telnet is spoken here (port/telnet.h), so everything above sees plain bytes;
// when the far side closes, the line ends (netline_alive) and the connection tracking shows
// "NO CARRIER" as a modem would. Nothing here waits for a far side that does not read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net.h"
#include "port/net_address.h"
#include "port/port_reader.h"
#include "port/ssh_call.h"

// Begins a dial; any earlier dial is abandoned. The port's line is not touched. The
// password (the entry's, may be empty) is for SSH only and is never shown or logged. A
// terminal type (the entry's, may be empty) is told to the host in place of the
// emulation's for the whole call.
void netline_dial(const NetAddress &address, const char *password = "", const char *entry_terminal_type = "");
// Where the dial stands; why holds the reason for a failure. An SSH call goes through its
// handshake and login here, asking through prompts. After connected the connection waits
// for netline_start.
NetDialState netline_dial_poll(char *why, size_t size, const SshPrompts &prompts = SshPrompts{});
// After a failed dial: whether the far side refused the login or its host key was refused,
// so that dialling again would only be refused again.
bool netline_dial_refused();
// Abandons the dial (and a connection not yet started).
void netline_dial_cancel();

// Makes the connected call the line: negotiation begins, *source is what the reader reads.
// 0 when no connection is waiting.
int netline_start(LineSource *source);
LineKind netline_kind();
// "telnet bbs.example.org:23" and the like.
const char *netline_address_text();
// Takes the n bytes whole (escaped for telnet) once what it took before has gone out, and
// sends what the connection takes now without waiting: n, 0 while earlier bytes still
// wait, -1 when the connection failed.
int netline_write_some(const unsigned char *data, int n);
// Sends what waits as far as the connection takes it now: the bytes still waiting, or -1
// when the connection failed.
int netline_flush();
// Waits up to timeout_ms until the connection takes more: 1, else 0.
int netline_wait_writable(int timeout_ms);
// A break: telnet's BRK command; nothing on other calls.
void netline_send_break();
// 1 while the far side has not closed the connection.
int netline_alive();
// The window the far side is told of (telnet's window size), sent again when it changes.
void netline_set_window(int columns, int rows);
// Closes the connection; the reader must be stopped first.
void netline_close();
