// What the far side sent while a script runs, as text to match: decoded from the remote's
// character set into UTF-8 (the script's own), before the screen shows it. The waits show
// what arrives as the main loop would and hand typed keys on, so the call goes on meanwhile.
#pragma once

#include <cstddef>
#include <string>

// The text received and not yet taken by a match or a line (at most the last 64 KiB).
extern std::string script_received;

void script_input_reset();

// Adds received bytes, decoded with the session's character set.
void script_input_add(const unsigned char *bytes, size_t n);

// One pass: what the port has is shown and kept, the keys typed are handed on (Esc stops
// the script), the host's tick runs; with nothing done, waits up to wait_ms for input.
// True when something arrived.
bool script_input_pass(int wait_ms);
