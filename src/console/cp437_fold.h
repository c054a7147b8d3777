// A Unicode character as the code page 437 byte that shows it best.
#pragma once

#include <cstdint>

// UTF-16 character to code page 437, with dashes, quotation marks and the euro sign
// given their nearest form; -1 when there is none.
int char_to_cp437(int c);

// The code page 437 byte that shows the character: its own glyph, else the nearest one
// where one is obvious (a box-drawing piece, a block, a bullet, the letter without its
// accent), else '?'.
unsigned char cp437_from_unicode(uint32_t code);
