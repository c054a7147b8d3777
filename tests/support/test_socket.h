// Loopback sockets for the tests' own servers and clients: the same few calls on every
// system, with sockets as the int descriptors the platform layer uses.
#pragma once

#include <cstddef>

// A listener on 127.0.0.1 on a free port (*port receives it); -1 on failure.
int tsock_listen(int backlog, int *port);
// The next connection within timeout_ms; -1 when none came.
int tsock_accept(int listener, int timeout_ms);
// A connect to 127.0.0.1:port begun without waiting for it to be answered; -1 on failure.
int tsock_connect_begin(int port);
// What the socket takes now without waiting: bytes sent, 0 when it is full, -1 on failure.
int tsock_send(int fd, const char *data, size_t n);
// Bytes received within timeout_ms; 0 when none came, -1 when the far side closed or failed.
int tsock_recv(int fd, char *dest, size_t max, int timeout_ms);
void tsock_close(int fd);
// A port on 127.0.0.1 that nothing listens on now.
int tsock_free_port();
