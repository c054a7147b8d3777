// --log-raw: every byte taken from the line, as it came, appended to a file.
#pragma once

#include <cstddef>

// Opens (appending, the user's own) the file; false when it cannot be.
bool raw_log_open(const char *path);
void raw_log_close();
bool raw_log_is_open();

// The bytes into the file when one is open.
void raw_log_write(const unsigned char *data, size_t n);
