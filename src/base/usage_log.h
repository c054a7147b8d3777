// The user's record of runs and calls: one dated line per event in the `usefile`.
#pragma once

// Appends "MM-DD-YYYY HH:MM:SS  message" to `file`; nullptr or "" is a log that is off
// (see usage_file in config/settings.h). The file is opened and closed for every line, so
// it may be moved or deleted while the program runs.
void usage_log_write(const char *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
