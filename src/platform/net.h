// Outgoing TCP connections. Resolving the name and connecting run off the caller's thread,
// so the caller keeps drawing and reading keys; the socket then works like a serial
// device's descriptor (platform_wait, non-blocking reads, deadline writes).
#pragma once

#include <cstddef>
#include <cstdint>

struct NetDial;

enum class NetDialState { pending, connected, refused, timed_out, unresolved, failed };

// Begins resolving host and connecting to the port (1..65535). Never null.
NetDial *net_dial_start(const char *host, int port);
// Where the dial stands. connected: *fd receives the socket, which the caller now owns
// (the next poll gives connected with -1). Any other end: why holds the reason.
NetDialState net_dial_poll(NetDial *dial, int *fd, char *why, size_t size);
// Abandons or frees the dial; a socket not taken is closed. A name still resolving is
// left to finish on its own.
void net_dial_end(NetDial *dial);

// As serial_read: bytes read (1..max), 0 when nothing is there now, -1 when the
// connection failed (*error_code set) or the far side closed it (*error_code 0).
int net_read(int fd, unsigned char *dest, int max, int *error_code);
// As serial_write: all n bytes within timeout_ms (measured on the clock), else -1. Never
// raises SIGPIPE.
int net_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms);
// What the connection takes now without waiting: bytes sent (0 when its buffer is full),
// -1 when it failed or was closed.
int net_write_some(int fd, const unsigned char *data, int n);
// Waits up to timeout_ms until the connection takes more (or has failed): 1, else 0.
int net_wait_writable(int fd, int timeout_ms);
void net_close(int fd);
// Two connected stream sockets (both ends non-blocking, closed on exec): a line made of a
// protocol run in a thread of its own looks like any connection to the reader. 1 on success.
int net_socket_pair(int fds[2]);
