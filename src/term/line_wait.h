// Waiting for the line and the keyboard at once, which only a layer that knows both can do.
#pragma once

// Waits up to ms for a key or received data: kInputConsole (1), kInputExtra (2) for data
// in the receive ring (even when no port is open any more), kInputTimeout (0).
int wait_port_or_key(int timeout_ms);
// The same for keys that come after those already queued, which the caller cannot take
// yet (the line holds them back).
int wait_port_or_more_keys(int timeout_ms);
