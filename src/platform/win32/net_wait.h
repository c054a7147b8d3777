// What platform_wait needs from a socket: its readiness as an event it can wait on.
#pragma once

#include <windows.h>

// For a socket of net.h: true, with *ready when a read would not block now (data, the far
// side's end or a failure), else the event that is set when that changes in *event. False
// for any other descriptor.
bool win32_net_wait_handle(int fd, bool *ready, HANDLE *event);
