// Drawing into shadow_screen, clipped to its cells in use. A negative attribute writes
// only the characters. Nothing here flushes.
#pragma once

void screen_put_char(int x, int y, int ch, int attr);
// A character given as a Unicode scalar (what a terminal cell holds) instead of a code
// page 437 byte.
void screen_put_code(int x, int y, char32_t code, int attr);
void screen_put_text(int x, int y, const char *text, int attr);
// Exactly width cells: the text, then blanks; a longer text is cut.
void screen_put_field(int x, int y, const char *text, int width, int attr);
// Formats into 512 bytes (longer results are cut), then writes as screen_put_text.
void screen_printf(int x, int y, int attr, const char *format, ...) __attribute__((format(printf, 4, 5)));
void screen_set_attr(int x, int y, int count, int attr);
// left at x, middle from x+1 to x+width-2, right at x+width-1.
void screen_hline(int x, int y, int width, int left, int middle, int right, int attr);
void screen_fill(int x, int y, int width, int height, int ch, int attr);

// Clamped to the screen.
void cursor_goto(int x, int y);
void cursor_show(int visible);
