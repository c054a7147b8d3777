// The glyph each code page 437 byte shows.
#pragma once

#include <cstdint>

// The glyph each character byte shows as (0x00 as a blank, 0x01-0x1F and 0x7F graphic).
extern const uint16_t cp437_unicode[256];
