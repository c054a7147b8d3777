// What a screen cell's character field holds besides a plain Unicode scalar: the right half
// of a wide character, or a character with the combining marks that joined it, kept in a
// side table so the cell stays four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The right half of the wide character in the cell before; drawn by that one.
constexpr uint32_t kCellContinuation = 0x110000;
// A cell's field with this bit holds the index of a character with marks (cell_text_codes).
constexpr uint32_t kCellCluster = 0x800000;
// A character and the marks that joined it, at most.
constexpr int kCellMaxCodes = 5;
// The UTF-8 of one cell's codes, at most.
constexpr size_t kCellMaxBytes = 4 * kCellMaxCodes;

inline bool cell_is_continuation(uint32_t ch)
{
    return ch == kCellContinuation;
}

// The character a cell shows, without its marks (a continuation stays as it is).
uint32_t cell_text_base(uint32_t ch);

// The cell's field with one more mark joined to its character. A table of distinct marked
// characters is kept for the run, so equal cells hold equal fields; when it is full, or the
// character has its most marks, the mark is left out and the field comes back as it was.
uint32_t cell_text_add_mark(uint32_t ch, uint32_t mark);

// The codes a cell shows, its character first: 0 for a continuation.
int cell_text_codes(uint32_t ch, uint32_t out[kCellMaxCodes]);

// A cell's codes as UTF-8 into out; the number of bytes.
size_t cell_text_utf8(uint32_t ch, unsigned char out[kCellMaxBytes]);

// One code as UTF-8 (a scalar up to U+10FFFF); the number of bytes, 1 to 4.
size_t utf8_encode(uint32_t code, unsigned char out[4]);
