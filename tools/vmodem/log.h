// What the modem does, with a millisecond time stamp, to a file when one was asked for.
#pragma once

#include <string>

bool vm_log_open(const std::string &path);  // false when the file cannot be opened
void vm_log_close();
void vm_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A short printable rendering of line bytes for the log (at most max bytes shown).
std::string vm_log_bytes(const char *data, size_t size, size_t max = 64);
