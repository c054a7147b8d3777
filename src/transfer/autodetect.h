// The auto-download detectors. Zmodem: the start of a sender's offer ("**", ZDLE, "B00")
// found in the bytes the terminal receives.
#pragma once

// 0 while the start of a Zmodem offer has not been completed in these bytes; otherwise
// n >= 1 such that the first n - 1 bytes precede the offer. The match carries over from
// one call to the next.
int zmodem_autodetect(const unsigned char *bytes, int length);
void zmodem_autodetect_reset();

// Kermit auto-download: the start of a sender's Send-Init packet (mark, length, sequence
// 0, 'S', read without parity) found in the bytes the terminal receives. Results as for
// zmodem_autodetect: n - 1 bytes precede the packet; the match carries over between calls.
int kermit_autodetect(const unsigned char *bytes, int length);
void kermit_autodetect_reset();
