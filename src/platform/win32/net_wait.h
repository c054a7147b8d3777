// What platform_wait needs from the sockets of net.h.
#pragma once

#include <windows.h>

// True for a socket net.h handed out.
bool win32_net_is_socket(int fd);
// platform_wait for sockets alone: select, which leaves each socket's mode as it is (libssh
// keeps the socket it was given blocking).
int win32_net_wait_sockets(const int *fds, unsigned *events, int count, int timeout_ms);
// For a socket of net.h among other handles: true, with *ready when a read would not block
// now (data, the far side's end or a failure), else the event that is set when that changes
// in *event. The socket is non-blocking for good from its first such wait. False for any
// other descriptor.
bool win32_net_wait_handle(int fd, bool *ready, HANDLE *event);
