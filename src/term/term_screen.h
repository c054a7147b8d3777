// The emulated terminal's state (cursor, rendition, margins, modes, tab stops, parser),
// drawn into the top rows of the shadow screen, and the scroll-back ring of lines that
// left its top.
#pragma once

#include <cstdint>

#include "config/names.h"
#include "console/cell_text.h"
#include "console/shadow_screen.h"
#include "term/remote_charset.h"
#include "term/term_host.h"

constexpr int kTermColumns = 80;
constexpr int kTermMaxRows = kScreenMaxRows;

// The terminal's cells are the console's screen cells.
using TermCell = ScreenCell;

enum class ParseState : uint8_t {
    ground,
    escape,
    control_sequence,
    g0_designate,
    g1_designate,
    hash,
    vt52_row,
    vt52_column,
    music,
    avatar_command,
    avatar_attribute,
    avatar_row,
    avatar_column,
    avatar_repeat_char,
    avatar_repeat_count,
    string,
    string_escape,
    escape_intermediate,
    count_,
};

struct Rendition {
    int fg;  // PC palette 0..7
    int bg;  // PC palette 0..7
    bool bold;
    bool underline;
    bool blink;
    bool reverse;
    bool concealed;
};

struct SavedCursor {
    int column;
    int row;
    int fg;
    int bg;
    bool bold;
    bool blink;
    bool reverse;
    bool origin_mode;
    // what ESC 7 keeps besides, as a VT102's DECSC does
    bool underline;
    bool g0_graphics;
    bool g1_graphics;
    bool shift_out;
};

constexpr int kMaxParams = 16;
constexpr int kMaxParamValue = 9999;

struct TermScreen {
    int emulation;
    int rows = kScreenRows - 1;  // 2..kTermMaxRows; a status line's 24 until term_init
    int row;
    int column;
    bool pending_wrap;
    int top;  // scroll region, inclusive
    int bottom;
    bool auto_wrap;
    bool origin_mode;
    bool insert_mode;
    bool cursor_keys_app;
    bool g0_graphics;
    bool g1_graphics;
    bool shift_out;  // G1 in use
    bool cursor_visible;
    bool ice_colours;  // backgrounds 8-15 bright, not blinking; CSI ? 33 h / l
    bool vt52_from_vt102;  // VT52 mode entered by DECANM; ESC < goes back
    bool pc_glyphs;  // SGR 11 (ANSI-BBS): control codes in the ground state show as their CP437 glyphs
    // What CSI n b repeats: the last character drawn (0: none yet) and whether it took two cells.
    uint32_t last_graphic;
    bool last_graphic_wide;
    Rendition rendition;
    unsigned char attr;  // term_attribute() of the rendition, kept current
    bool tab_stop[kTermColumns];
    SavedCursor saved;

    ParseState state;
    int param_count;
    int params[kMaxParams];
    uint16_t sub_params;   // bit i: parameter i followed a colon (38:5:n and the like)
    unsigned char marker;  // '<', '=', '>', '?' or 0
    unsigned char vt52_row;
    unsigned char avatar_row;
    unsigned char avatar_repeat_char;
    Utf8Decoder utf8;  // a UTF-8 character arriving from the remote

    // The terminal has no cell buffer of its own: it draws straight into the top rows of
    // the shadow screen, which the main loop flushes.
    TermCell (*cells)[kTermColumns] = shadow_screen.cells;
    // While term_write runs, a scroll of the whole screen turns a ring instead of moving
    // every row: row r is cells[(r + ring) % rows] (term_row). The write ends with the rows
    // put back in order, so everyone else sees cells[r] as row r.
    int ring;
    bool writing;
    // Who shows the terminal; the capture files report to it as well.
    const TermHost *host = &term_console_host;
};

extern TermScreen term_screen;

// The terminal's row r (0..rows-1), wherever a write in progress has turned the ring.
inline TermCell *term_row(int r)
{
    int physical = r + term_screen.ring;
    if (physical >= term_screen.rows)
        physical -= term_screen.rows;
    return term_screen.cells[physical];
}

// Puts the rows back in order after a write turned the ring.
void term_settle_rows();

constexpr int kScrollBackMaxLines = 20000;

struct ScrollBack {
    int capacity;
    TermCell *lines;  // capacity rows of kTermColumns cells; null when there is no store
    int write_index;
    int count;
};

extern ScrollBack scrollback;

// The attribute characters are written and areas erased in, from the rendition.
unsigned char term_attribute();
unsigned char term_default_attribute();
void term_default_rendition();
// After every change of term_screen.rendition.
void term_rendition_changed();

// `host` is held until the next term_init; null: term_console_host.
void term_init(const TermHost *host = nullptr);
void term_reset();
void term_set_emulation(int emulation);
void term_clear();
void term_clear_rows(int first, int last);
void term_erase_chars(int row, int first_column, int count);
// Before cells first..last of a row are written over: a wide character they cut in half
// at either end is blanked whole, as xterm leaves no half character.
void term_split_pairs(TermCell *row, int first, int last);
// After a row's cells moved (inserted or deleted characters): a half of a wide character
// left without its other half is blanked.
void term_mend_row(TermCell *row);
void term_scroll_up(int top, int bottom, int n);
void term_scroll_down(int top, int bottom, int n);
// Scrolls a region up without keeping anything (delete lines).
void term_delete_lines(int top, int bottom, int n);
// The terminal's height (2 to the screen's rows); the cursor stays on the screen by scrolling the top rows into the
// scroll-back, and the scroll region is the whole height again.
void term_set_rows(int n);
void term_apply_statline();
// The screen's rows, status line included, that the window and the tall screen setting
// give: 25 (24 in an 80x24 window), or with `tallscreen` the window's height within 24..60.
int term_wanted_screen_rows();
// Makes the screen and the terminal as tall as term_wanted_screen_rows() says, after
// taking a pending change of the window's size: the terminal gains blank rows at the
// bottom or keeps its cursor's row by scrolling the top away, and the status line moves to
// the new last row. 1 when the height changed. Call with no pop-up open.
int term_fit_window();
// iCE colours on or off for the call, told to the host.
void term_set_ice_colours(bool on);
// The rows and columns the emulation works with now (what a window-size report carries).
void term_size(int *columns, int *rows);
// The parser's control-sequence parameters and marker cleared.
void term_parser_clear_params();
// The parser back to the ground state with the parameters cleared.
void term_parser_ground();

void scrollback_push(const TermCell *row);
// The scroll-back line `age` lines before the newest (0 = newest), or null.
const TermCell *scrollback_line(int age);
void scrollback_free();

// Name shown on the status line for an emulation index.
const char *term_emulation_name(int emulation);
