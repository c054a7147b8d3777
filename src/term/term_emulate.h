// The emulation parser: one byte-by-byte state machine for TTY, ANSI-BBS, VT102, VT52
// and AVATAR, writing into term_screen.
#pragma once

#include <cstddef>

// Feeds received bytes to the emulator; never flushes and never allocates.
void term_write(const unsigned char *data, size_t n);
void term_write(const char *data, size_t n);
// Bytes shown locally: the high-bit strip does not apply.
void term_write_local(const unsigned char *data, size_t n);
// A local text; every LF is shown as CR LF.
void term_show_text(const char *text);

void term_control(unsigned char c);
void term_put_char(unsigned char c);
void term_line_feed();
void term_index();

// code page 437 replacements for 0x5F..0x7E in the line-graphics set
extern const unsigned char line_graphics[32];
