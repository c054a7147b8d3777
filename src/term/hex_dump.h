// What went over the line as hex: received bytes and sent ones in lines of their own, kept
// in a ring of their own beside the terminal's, whose screen and state it never touches.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kHexBytesPerLine = 16;
inline constexpr int kHexDumpLines = 2000;
// "RX  " + 16 "hh " with a blank after the eighth + " " + the ASCII column.
inline constexpr int kHexLineWidth = 4 + kHexBytesPerLine * 3 + 1 + 1 + kHexBytesPerLine;
static_assert(kHexLineWidth <= 80, "a hex line fits the screen's width");

enum class HexDirection : uint8_t { received, sent };

struct HexLine {
    HexDirection direction;
    uint8_t count;  // 1..kHexBytesPerLine
    unsigned char bytes[kHexBytesPerLine];
};

// Adds bytes that came (received) or went (sent): they fill the last line while it is of
// the same direction, then new ones; the oldest lines go once the ring is full.
void hex_dump_add(HexDirection direction, const unsigned char *bytes, size_t n);
// Lines held, 0..kHexDumpLines; line 0 the oldest.
int hex_dump_line_count();
const HexLine *hex_dump_line(int index);
void hex_dump_clear();

// The line as text, NUL ended, kHexLineWidth characters at most (out holds one more):
// "RX  41 42 0d 0a" ... "  AB.." with the ASCII column at the same place on every line.
void hex_line_format(const HexLine &line, char *out);
