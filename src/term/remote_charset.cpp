#include "term/remote_charset.h"

#include <algorithm>
#include <iterator>

#include "config/names.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"

namespace {

// Characters code page 437 lacks, with the glyph that stands for them; sorted by code.
struct Nearest {
    uint32_t first;
    uint32_t last;
    unsigned char glyph;
};

constexpr Nearest kNearest[] = {
    {0x00A6, 0x00A6, '|'},  {0x00A8, 0x00A8, '"'},  {0x00A9, 0x00A9, 'c'},  {0x00AE, 0x00AE, 'R'},
    {0x00AF, 0x00AF, '-'},  {0x00B3, 0x00B3, '3'},  {0x00B4, 0x00B4, '\''}, {0x00B8, 0x00B8, ','},
    {0x00B9, 0x00B9, '1'},  {0x00C0, 0x00C3, 'A'},  {0x00C8, 0x00C8, 'E'},  {0x00CA, 0x00CB, 'E'},
    {0x00CC, 0x00CF, 'I'},  {0x00D0, 0x00D0, 'D'},  {0x00D2, 0x00D5, 'O'},  {0x00D7, 0x00D7, 'x'},
    {0x00D8, 0x00D8, 'O'},  {0x00D9, 0x00DB, 'U'},  {0x00DD, 0x00DD, 'Y'},  {0x00E3, 0x00E3, 'a'},
    {0x00F0, 0x00F0, 'd'},  {0x00F5, 0x00F5, 'o'},  {0x00F8, 0x00F8, 'o'},  {0x00FD, 0x00FD, 'y'},
    {0x2010, 0x2015, '-'},  {0x2018, 0x201B, '\''}, {0x201C, 0x201F, '"'},  {0x2023, 0x2023, 0x10},
    {0x2039, 0x2039, '<'},  {0x203A, 0x203A, '>'},  {0x2043, 0x2043, '-'},  {0x2212, 0x2212, '-'},
    {0x2217, 0x2217, '*'},
    // box drawing: heavy, dashed and rounded pieces as the light ones
    {0x2501, 0x2501, 0xC4}, {0x2503, 0x2503, 0xB3}, {0x2504, 0x2505, 0xC4}, {0x2506, 0x2507, 0xB3},
    {0x2508, 0x2509, 0xC4}, {0x250A, 0x250B, 0xB3}, {0x250D, 0x250F, 0xDA}, {0x2511, 0x2513, 0xBF},
    {0x2515, 0x2517, 0xC0}, {0x2519, 0x251B, 0xD9}, {0x251D, 0x2523, 0xC3}, {0x2525, 0x252B, 0xB4},
    {0x252D, 0x2533, 0xC2}, {0x2535, 0x253B, 0xC1}, {0x253D, 0x254B, 0xC5}, {0x254C, 0x254D, 0xC4},
    {0x254E, 0x254F, 0xB3}, {0x256D, 0x256D, 0xDA}, {0x256E, 0x256E, 0xBF}, {0x256F, 0x256F, 0xD9},
    {0x2570, 0x2570, 0xC0}, {0x2571, 0x2571, '/'},  {0x2572, 0x2572, '\\'}, {0x2573, 0x2573, 'X'},
    {0x2574, 0x2574, 0xC4}, {0x2575, 0x2575, 0xB3}, {0x2576, 0x2576, 0xC4}, {0x2577, 0x2577, 0xB3},
    {0x2578, 0x2578, 0xC4}, {0x2579, 0x2579, 0xB3}, {0x257A, 0x257A, 0xC4}, {0x257B, 0x257B, 0xB3},
    {0x257C, 0x257C, 0xC4}, {0x257D, 0x257D, 0xB3}, {0x257E, 0x257E, 0xC4}, {0x257F, 0x257F, 0xB3},
    // blocks
    {0x2581, 0x2583, 0xDC}, {0x2585, 0x2585, 0xDC}, {0x2586, 0x2587, 0xDB}, {0x2589, 0x258B, 0xDB},
    {0x258D, 0x258F, 0xDD}, {0x2594, 0x2594, 0xDF}, {0x2595, 0x2595, 0xDE}, {0x2596, 0x2597, 0xDC},
    {0x2598, 0x2598, 0xDF}, {0x2599, 0x2599, 0xDB}, {0x259A, 0x259A, 0xB1}, {0x259B, 0x259C, 0xDB},
    {0x259D, 0x259D, 0xDF}, {0x259E, 0x259E, 0xB1}, {0x259F, 0x259F, 0xDB},
    // shapes and bullets
    {0x25AA, 0x25AA, 0xFE}, {0x25B6, 0x25B6, 0x10}, {0x25B8, 0x25B8, 0x10}, {0x25C0, 0x25C0, 0x11},
    {0x25C2, 0x25C2, 0x11}, {0x25C6, 0x25C6, 0x04}, {0x25CF, 0x25CF, 0x07}, {0x25E6, 0x25E6, 0x09},
    {0x2713, 0x2714, 0xFB}, {0x2717, 0x2718, 'x'},
};

constexpr bool nearest_sorted()
{
    for (size_t i = 1; i < std::size(kNearest); ++i)
        if (kNearest[i - 1].last >= kNearest[i].first || kNearest[i].first > kNearest[i].last)
            return false;
    return true;
}
static_assert(nearest_sorted());

struct Range {
    uint32_t first;
    uint32_t last;
};

constexpr Range kCombining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

template <size_t N>
bool in_ranges(const Range (&ranges)[N], uint32_t code)
{
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [code](const Range &r) { return code >= r.first && code <= r.last; });
}

void start_sequence(Utf8Decoder &d, unsigned char byte, uint32_t code, int more, uint32_t least)
{
    d.code = code;
    d.least = least;
    d.remaining = static_cast<uint8_t>(more);
    d.length = 1;
    d.bytes[0] = byte;
}

}  // namespace

Utf8Step utf8_feed(Utf8Decoder &d, unsigned char byte, uint32_t *code)
{
    bool continuation = (byte & 0xC0) == 0x80;
    if (d.remaining > 0) {
        if (!continuation) {
            d.remaining = 0;
            return Utf8Step::bad_before;
        }
        d.code = d.code << 6 | (byte & 0x3Fu);
        d.bytes[d.length++] = byte;
        if (--d.remaining > 0)
            return Utf8Step::more;
        bool valid = d.code >= d.least && d.code <= 0x10FFFF && (d.code < 0xD800 || d.code > 0xDFFF);
        *code = d.code;
        return valid ? Utf8Step::done : Utf8Step::bad;
    }
    if (byte < 0x80) {
        start_sequence(d, byte, byte, 0, 0);
        *code = byte;
        return Utf8Step::done;
    }
    if ((byte & 0xE0) == 0xC0) {
        start_sequence(d, byte, byte & 0x1Fu, 1, 0x80);
        return Utf8Step::more;
    }
    if ((byte & 0xF0) == 0xE0) {
        start_sequence(d, byte, byte & 0x0Fu, 2, 0x800);
        return Utf8Step::more;
    }
    if ((byte & 0xF8) == 0xF0) {
        start_sequence(d, byte, byte & 0x07u, 3, 0x10000);
        return Utf8Step::more;
    }
    start_sequence(d, byte, 0, 0, 0);
    return Utf8Step::bad;
}

unsigned char cp437_from_unicode(uint32_t code)
{
    if (code < 0x7F)
        return static_cast<unsigned char>(code);
    if (code > 0xFFFF)
        return '?';
    int own = char_to_cp437(static_cast<int>(code));
    if (own >= 0x80)
        return static_cast<unsigned char>(own);
    for (int b = 1; b < 0x20; ++b)
        if (cp437_unicode[b] == code)
            return static_cast<unsigned char>(b);
    if (code == 0x2302)
        return 0x7F;
    const Nearest *end = std::end(kNearest);
    const Nearest *hit = std::lower_bound(std::begin(kNearest), end, code,
                                          [](const Nearest &n, uint32_t c) { return n.last < c; });
    if (hit != end && code >= hit->first)
        return hit->glyph;
    return own >= 0 ? static_cast<unsigned char>(own) : '?';
}

int unicode_cells(uint32_t code)
{
    if (in_ranges(kCombining, code))
        return 0;
    return in_ranges(kWide, code) ? 2 : 1;
}

size_t remote_encode(int charset, unsigned char c, unsigned char out[4])
{
    if (c < 0x80 || charset == charset_cp437 || !charset_valid(charset)) {
        out[0] = c;
        return 1;
    }
    uint32_t code = cp437_unicode[c];
    if (charset == charset_latin1) {
        out[0] = code < 0x100 ? static_cast<unsigned char>(code) : '?';
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
}

size_t remote_encode_cell(int charset, uint32_t code, unsigned char out[4])
{
    if (charset == charset_latin1) {
        out[0] = code < 0x100 ? static_cast<unsigned char>(code) : '?';
        return 1;
    }
    if (charset != charset_utf8 || code < 0x80) {
        out[0] = cp437_from_unicode(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | code >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}
