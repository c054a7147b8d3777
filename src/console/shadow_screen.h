// The in-memory screen everything draws into (80x25, or taller for a tall terminal), and
// its flush to the terminal.
#pragma once

#include <cstdint>

#include "console/cp437_table.h"

constexpr int kScreenColumns = 80;
// The classic screen: menus, windows and full-screen pages keep to its rows.
constexpr int kScreenRows = 25;
// The smallest window the screen runs in: 80x24, the size most terminals open with. Its
// screen has 24 rows, and every menu, window and page fits in them.
constexpr int kScreenMinRows = 24;
// A tall screen, where the window has the rows for it.
constexpr int kScreenMaxRows = 60;

// A character (a Unicode scalar: a code page 437 byte is kept as the glyph it shows,
// cp437_unicode) and its colour: foreground | background << 4. Four bytes with no padding,
// so rows compare with memcmp and a long scroll-back stays small.
struct ScreenCell {
    uint32_t ch : 24;
    uint32_t attr : 8;
};
static_assert(sizeof(ScreenCell) == 4, "a cell is four bytes");

struct ShadowScreen {
    ScreenCell cells[kScreenMaxRows][kScreenColumns];
    int cursor_column;  // 0..79
    int cursor_row;     // 0..rows-1
    int cursor_visible;
    int rows = kScreenRows;  // in use: kScreenMinRows..kScreenMaxRows
};
static_assert(sizeof(ShadowScreen::cells[0]) == 320, "a row is 320 bytes");

extern ShadowScreen shadow_screen;

// Set when the window size changed; the next flush repaints everything and clears it.
extern bool resize_pending;


// Blanks in light gray on black, cursor at the top-left and visible, 25 rows.
void shadow_screen_reset();

// The screen's height in rows (clamped to kScreenMinRows..kScreenMaxRows). Rows it gains
// are blank; the next flush repaints the whole window, as the screen's place in it moves.
void console_set_screen_rows(int rows);

// The rows a tall screen would have in this window: its height, within
// kScreenMinRows..kScreenMaxRows; kScreenRows in a window too small for the screen, which
// shows the notice over it.
int console_fitting_rows();

// The rows menus, windows and full-screen pages keep to: the screen's, up to kScreenRows
// (the lower rows of a tall screen stay in view below them).
int console_page_rows();

// Takes a pending change of the window's size now (the flush would take it otherwise), so
// the screen's height can follow before anything is drawn. 1 when the size changed.
int console_take_resize();
// True while the next flush is to repaint the terminal whole (it took only part of a frame).
bool console_repaint_due();

// What a key wait calls when it finds the queue empty, before it sleeps: a scripted
// keyboard looks at the screen there and queues the next key. The terminal needs none.
struct KeyIdle {
    void (*call)(void *context) = nullptr;
    void *context = nullptr;
};

// The terminal the console uses: standard input and output unless a test gives others,
// and what key waits call while no key is queued. Takes effect at the next
// console_input_open / console_init (the idle call at once).
void console_use_terminal(int in_fd, int out_fd, KeyIdle idle = {});

// Switches the terminal to the alternate screen without auto-wrap and takes the window
// size. 1 on success; 0 when the input or the output is not a terminal.
int console_init();

// Reads the window size and records it; returns the number of rows.
int console_set_size();

// 1 when the user's terminal announces 24-bit colour (COLORTERM truecolor or 24bit).
bool console_truecolour_terminal();

// The sixteen PC colours drawn as the exact VGA colours in 24-bit SGR when `wanted` and
// the terminal announces 24-bit colour, else with the terminal's own palette. The next
// flush repaints when this changes.
void console_set_exact_palette(bool wanted);
bool console_exact_palette();

// iCE colours: a background of 8-15 is bright (on, as at start) or blinks over its dark
// colour (off), as a PC's text mode could be set to do.
void console_set_ice_colours(bool on);

// The window size as last measured.
void console_window_size(int *columns, int *rows);

// Sets the window title (OSC 0); the user's title is given back by console_close.
void console_set_title(const char *text);

// Brings the terminal up to date with shadow_screen: one write holding only the band of
// changed rows, colour changes only where the attribute changes, the cursor only when
// it moved or changed visibility.
void screen_flush();

// The next flush rewrites all rows and sets the cursor again.
void screen_invalidate();

// Around child programs: the user's own screen and modes while suspended (flushes do
// nothing), then the program's screen repainted.
void console_suspend();
void console_resume();
// While suspended: text written straight to the terminal, as a command-line program would.
void console_write_text(const char *text);
// The terminal's descriptors, for a child program to inherit as its standard streams.
void console_terminal_fds(int *in_fd, int *out_fd);
// What key waits call while no key is queued, as given to console_use_terminal.
KeyIdle console_key_idle();

// Gives the terminal back as it was: main screen, auto-wrap, colours, cursor shown,
// title. Later flushes do nothing. Safe to call more than once.
void console_close();

// 1 once a hang-up or termination signal arrived or the terminal went away: the
// program should end as the exit command does, without its questions.
int console_end_requested();

// Everything back to the state before console_init, without writing (tests).
void console_reset();
