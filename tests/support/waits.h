// What a test waits for: a pause, and the bytes a descriptor gives until a condition holds.
#pragma once

#include <functional>
#include <string>

void pause_ms(int ms);

// What a hang-up or an end of file does to a read: ends it, or is waited through (a
// pseudo-terminal's far end whose device side the program has not opened yet).
enum class AtHangUp { stop, wait };

// Reads from fd until done(what came) or timeout_ms passed; returns what came.
std::string read_until(int fd, const std::function<bool(const std::string &)> &done, int timeout_ms,
                       AtHangUp at_hang_up = AtHangUp::stop);
// Everything fd gives within ms.
std::string read_for(int fd, int ms, AtHangUp at_hang_up = AtHangUp::stop);
