// The user's terminal: raw keyboard mode, writing and reading its bytes, its size, and
// waiting for its input together with one other descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kTerminalIn = 0;   // standard input
constexpr int kTerminalOut = 1;  // standard output

// 1 when the descriptor is a terminal.
int platform_terminal_is_tty(int fd);

// Saves the terminal's modes (once) and sets raw input: no echo, no line editing, no
// signals from keys (Ctrl-C arrives as byte 3), no CR/LF translation of input.
// 1 when raw mode is set, 0 when fd is not a terminal.
int platform_terminal_raw_enter(int fd);
// Gives back the modes saved by the first platform_terminal_raw_enter; later calls
// and calls without a saved state do nothing.
void platform_terminal_raw_leave();
// Forgets the saved modes (tests reuse the process with a new terminal).
void platform_terminal_raw_forget();

// The cells a character takes on the terminal (0 joins the cell before).
using CharCells = int (*)(uint32_t code);

// Writes all bytes with one write() unless the terminal takes fewer; count or -1.
// `char_cells` says how wide each character of the text is where the program draws the
// window's cells itself (the Windows console); null: one cell each.
int platform_terminal_write(int fd, const void *data, size_t size, CharCells char_cells = nullptr);

// 1 when the user's terminal shows UTF-8 text: its locale (the first of LC_ALL, LC_CTYPE
// and LANG that is set) names UTF-8; a Windows console always does.
int platform_terminal_unicode();

// Reads what is available without blocking: count, 0 when nothing is waiting, -1 when
// the terminal is gone (end of file, hang-up, error).
int platform_terminal_read(int fd, void *buffer, size_t size);

// Throws away input not yet read.
void platform_terminal_discard_input(int fd);

// 1 and the window's columns and rows, or 0 when the size cannot be read.
int platform_terminal_size(int fd, int *columns, int *rows);

enum : int {
    kTerminalWaitTimeout = 0,
    kTerminalWaitInput = 1,  // input readable, or the terminal hung up
    kTerminalWaitExtra = 2,  // extra_fd readable
};

// One poll() on in_fd and extra_fd (-1 for none) for up to timeout_ms (negative: no
// limit). Input wins when both are ready. A signal ends the wait early with
// kTerminalWaitTimeout, so callers look at their signal flags again.
int platform_terminal_wait(int in_fd, int extra_fd, int timeout_ms);
