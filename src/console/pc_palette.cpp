#include "console/pc_palette.h"

const Rgb kPcPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

// xterm's system colours in ANSI order, mapped onto the PC ones.
constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr uint8_t kCubeLevel[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

}  // namespace

int pc_nearest_colour(int r, int g, int b)
{
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = r - kPcPalette[i].r;
        long dg = g - kPcPalette[i].g;
        long db = b - kPcPalette[i].b;
        long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

Rgb xterm_colour(int index)
{
    if (index < 0 || index > 255)
        return kPcPalette[0];
    if (index < 16)
        return kPcPalette[kAnsiToPc[index]];
    if (index < 232) {
        int n = index - 16;
        return Rgb{kCubeLevel[n / 36], kCubeLevel[n / 6 % 6], kCubeLevel[n % 6]};
    }
    auto level = static_cast<uint8_t>(8 + 10 * (index - 232));
    return Rgb{level, level, level};
}

int xterm_pc_colour(int index)
{
    if (index >= 0 && index < 16)
        return kAnsiToPc[index];
    Rgb c = xterm_colour(index);
    return pc_nearest_colour(c.r, c.g, c.b);
}
