// The ASCII transfers: a text file sent paced by the settings' translations, delays and
// pace character, and incoming text saved through the capture file.
#pragma once

#include "transfer/transfer_line.h"

// What the ASCII upload needs from the screen that runs it. Any function may be null.
struct AsciiUploadView {
    void *context;
    // Bytes received between lines, before they reach the terminal (the modem watcher).
    void (*received)(void *context, const unsigned char *data, int n);
    // count of size bytes of name handled so far; about every 250 ms.
    void (*progress)(void *context, const char *name, long long count, long long size);
    // 1 when the user pressed Esc since the last call.
    int (*abort_requested)(void *context);
};

constexpr int kAsciiUploadDone = 1;
constexpr int kAsciiUploadAborted = 0;
constexpr int kAsciiUploadCannotOpen = -1;
constexpr int kAsciiUploadLost = -2;  // the line went away

// Sends the file at path on line; one of the results above.
int ascii_upload(const char *path, const TransferLine &line, const AsciiUploadView &view);

// Starts saving incoming text to name in the download folder; 1 when the file is open.
int ascii_download_open(const char *name);
