// The download and upload commands, the drivers that run a protocol inside a transfer
// session, the ASCII upload, and the Zmodem auto-download detector.
#pragma once

#include <cstddef>

// Alt-R / PgDn and Alt-S / PgUp.
void download_command();
void upload_command();

// 1 on success. name is used by the single-file protocols and may be null.
int download_run(int protocol, const char *name);
// Protocol 0 sends paths[0] as paced text; the others run the protocol engines.
int upload_run(int protocol, const char *const *paths, int count);

// 0 while the start of a Zmodem offer has not been completed in these bytes; otherwise
// n >= 1 such that the first n - 1 bytes precede the offer. The match carries over from
// one call to the next.
int zmodem_autodetect(const unsigned char *bytes, int length);
void zmodem_autodetect_reset();

// Received bytes the ASCII upload reads while it sends go here before the terminal;
// the program points it at the modem-response watcher.
extern void (*transfer_line_watch)(const unsigned char *data, int n);

// The window title of the last protocol transfer.
extern char transfer_title[96];
