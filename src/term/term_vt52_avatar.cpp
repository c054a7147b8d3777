// The two emulations with command sets of their own: VT52's escapes, and AVATAR's ^V
// commands and ^Y repeat on top of ANSI-BBS. Their states sit in the one parser's tables.
#include <algorithm>
#include <iterator>

#include "term/term_emulate.h"
#include "term/term_parser_ops.h"
#include "term/term_screen.h"
#include "term/term_transmit.h"

namespace {

using namespace term_parser;

TermScreen &ts = term_screen;

// ---------------------------------------------------------------- VT52

void vt52_up(unsigned char)
{
    // Stops at the top row without scrolling; AVATAR's 0x03 command shares this handler.
    if (ts.row > 0)
        --ts.row;
}

void vt52_down(unsigned char)
{
    if (ts.row < ts.rows - 1)
        ++ts.row;
}

void vt52_right(unsigned char)
{
    if (ts.column < kTermColumns - 1)
        ++ts.column;
}

void vt52_left(unsigned char)
{
    if (ts.column > 0)
        --ts.column;
}

void vt52_graphics_on(unsigned char)
{
    ts.g0_graphics = true;
}

void vt52_graphics_off(unsigned char)
{
    ts.g0_graphics = false;
}

void vt52_home(unsigned char)
{
    ts.row = 0;
    ts.column = 0;
}

// Scrolls the whole terminal, whatever the scroll region.
void vt52_reverse_line_feed(unsigned char)
{
    if (ts.row > 0)
        --ts.row;
    else
        term_scroll_down(0, ts.rows - 1, 1);
}

void erase_to_end_of_screen(unsigned char)
{
    // The cursor's own cell is erased too. On the last row the second call gets an empty range and
    // does nothing.
    term_erase_chars(ts.row, ts.column, kTermColumns - ts.column);
    term_clear_rows(ts.row + 1, ts.rows - 1);
}

void erase_to_end_of_line(unsigned char)
{
    term_erase_chars(ts.row, ts.column, kTermColumns - ts.column);
}

void vt52_identify(unsigned char)
{
    term_transmit_reply("\x1b/Z");
}

// ESC <: back to ANSI mode, for a VT102 that DECANM made a VT52.
void vt52_enter_ansi(unsigned char)
{
    // In a VT52 chosen directly the flag is false, and the command is ignored.
    if (ts.vt52_from_vt102)
        term_set_emulation(emulation_vt102);
}

constexpr Command kVt52Commands[] = {
    {'<', vt52_enter_ansi},  {'A', vt52_up},          {'B', vt52_down},         {'C', vt52_right},
    {'D', vt52_left},        {'F', vt52_graphics_on},  {'G', vt52_graphics_off},
    {'H', vt52_home},        {'I', vt52_reverse_line_feed}, {'J', erase_to_end_of_screen},
    {'K', erase_to_end_of_line}, {'Z', vt52_identify},
};
// find_command searches by halves and would miss entries out of order, so the build stops on those
// and on duplicates.
static_assert(sorted(kVt52Commands, std::size(kVt52Commands)));

// ---------------------------------------------------------------- AVATAR

void avatar_blink(unsigned char)
{
    ts.rendition.blink = true;
    term_rendition_changed();
}

constexpr Command kAvatarCommands[] = {
    {0x02, avatar_blink}, {0x03, vt52_up},    {0x04, vt52_down},
    {0x05, vt52_left},    {0x06, vt52_right}, {0x07, erase_to_end_of_line},
};
static_assert(sorted(kAvatarCommands, std::size(kAvatarCommands)));

}  // namespace

namespace term_parser {

void vt52_dispatch(unsigned char c)
{
    // Cleared even for an unknown command; the cursor handlers rely on this and do not clear it
    // themselves.
    ts.pending_wrap = false;
    if (Handler h = find_command(kVt52Commands, c))
        h(c);
}

void vt52_store_row(unsigned char c)
{
    // Kept raw until the column byte arrives; vt52_address removes the offset and limits the
    // range.
    ts.vt52_row = c;
}

void vt52_address(unsigned char c)
{
    // Both bytes carry an offset of 32: 0x25 means row 5, and 0x6F means column 79, the last one.
    // Values outside the screen stop at its edge.
    ts.row = std::clamp(ts.vt52_row - 32, 0, ts.rows - 1);
    ts.column = c < 0x20 ? 0 : (c >= 0x70 ? kTermColumns - 1 : c - 32);
    ts.pending_wrap = false;
}

void avatar_dispatch(unsigned char c)
{
    ts.pending_wrap = false;
    if (Handler h = find_command(kAvatarCommands, c))
        h(c);
}

void avatar_set_attribute(unsigned char a)
{
    // An attribute of 0x1E gives foreground 6, bold, on background 1. Bit 7 is ignored, and
    // blinking stays off until the blink command sets it again.
    ts.rendition.fg = a & 7;
    ts.rendition.bold = (a & 8) != 0;
    ts.rendition.bg = (a >> 4) & 7;
    ts.rendition.blink = false;
    term_rendition_changed();
}

void avatar_store_row(unsigned char c)
{
    ts.avatar_row = c;
}

void avatar_address(unsigned char c)
{
    // AVATAR counts rows and columns from 1, so a row byte of 5 is row 4 here. A zero is taken as
    // the first, and values too large stop at the last.
    ts.row = ts.avatar_row == 0 ? 0 : std::min(ts.avatar_row - 1, ts.rows - 1);
    ts.column = c == 0 ? 0 : std::min(c - 1, kTermColumns - 1);
    ts.pending_wrap = false;
}

void avatar_store_repeat(unsigned char c)
{
    ts.avatar_repeat_char = c;
}

void avatar_repeat(unsigned char n)
{
    // Repeats go through term_put_char like single characters. A count of 0 shows nothing, and one
    // byte allows at most 255.
    for (int i = 0; i < n; ++i)
        term_put_char(ts.avatar_repeat_char);
}

}  // namespace term_parser
