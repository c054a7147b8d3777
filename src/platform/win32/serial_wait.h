// What platform_wait needs from a serial port: its overlapped read, started on demand.
#pragma once

#include <windows.h>

// For a serial descriptor: true, with *ready when received bytes wait to be taken now,
// else the event of the read in flight (started here if none is) in *event. False for
// any other descriptor.
bool win32_serial_wait_handle(int fd, bool *ready, HANDLE *event);
