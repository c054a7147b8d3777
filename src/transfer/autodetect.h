// Zmodem auto-download: the start of a sender's offer ("**", ZDLE, "B00") found in the
// bytes the terminal receives.
#pragma once

// 0 while the start of a Zmodem offer has not been completed in these bytes; otherwise
// n >= 1 such that the first n - 1 bytes precede the offer. The match carries over from
// one call to the next.
int zmodem_autodetect(const unsigned char *bytes, int length);
void zmodem_autodetect_reset();
