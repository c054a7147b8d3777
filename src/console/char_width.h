// The cells a character takes on a terminal, from the Unicode data (char_width_table.h,
// made by scripts/gen-char-widths), never from the user's locale, so the screen is laid out
// the same wherever the program runs.
#pragma once

#include <cstdint>

// 1; 2 for an East Asian wide or fullwidth character; 0 for one that joins the cell before
// (a combining mark, a zero-width format character); -1 for one shown as one replacement
// cell (unassigned, a noncharacter, a surrogate, past U+10FFFF).
int char_width(uint32_t code);
