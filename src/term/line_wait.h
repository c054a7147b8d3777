// Waiting for the line and the keyboard at once, which only a layer that knows both can do.
#pragma once

// Waits up to ms for a key or received data: kInputConsole (1), kInputExtra (2) for data
// in the receive ring (even when no port is open any more), kInputTimeout (0).
int wait_port_or_key(int timeout_ms);
