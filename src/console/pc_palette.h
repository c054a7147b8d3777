// The sixteen PC text colours as a VGA draws them (brown is #AA5500, not dark yellow),
// and the nearest of them to any other colour.
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// In PC order: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light gray,
// then the bright ones.
extern const Rgb kPcPalette[16];

// The PC colour (0..15) closest to r, g, b, weighted for the eye's sense of green.
int pc_nearest_colour(int r, int g, int b);

// The colour of an xterm 256-colour index (0..255) as RGB: the sixteen system colours,
// the 6x6x6 cube and the gray ramp.
Rgb xterm_colour(int index);

// The PC colour (0..15) an xterm 256-colour index stands for: the system colours as they
// are, the others the nearest.
int xterm_pc_colour(int index);
