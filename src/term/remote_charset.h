// The remote system's character set: what it sends is decoded into the screen's Unicode
// cells, and what is typed is encoded for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cell_text.h"
#include "console/cp437_fold.h"

// UTF-8 bytes gathered into one character.
struct Utf8Decoder {
    uint32_t code;
    uint32_t least;       // the smallest code the sequence's length may carry (no overlong forms)
    uint8_t remaining;    // continuation bytes still to come
    uint8_t length;       // bytes gathered so far
    unsigned char bytes[4];
};

enum class Utf8Step {
    more,        // the byte was taken; the character is not complete
    done,        // the character is complete
    bad,         // the byte was taken and ends a malformed sequence
    bad_before,  // the sequence before the byte was cut short; the byte is not taken
};

Utf8Step utf8_feed(Utf8Decoder &decoder, unsigned char byte, uint32_t *code);

// A typed code page 437 character in the remote's set; the number of bytes written to out.
size_t remote_encode(int charset, unsigned char c, unsigned char out[4]);

// A screen cell's character in the remote's set, as a file of what came in holds it: the
// code page 437 byte (nearest glyph or '?'), the Latin-1 byte or '?', or UTF-8 with the
// marks that joined it; nothing for the right half of a wide character. The number of
// bytes written to out.
size_t remote_encode_cell(int charset, uint32_t ch, unsigned char out[kCellMaxBytes]);
