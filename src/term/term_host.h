// What the terminal asks of whoever shows it: the bell, the screen cursor, a status-line
// redraw and message boxes. The terminal holds one host, given at term_init, and hands
// its user pointer back on every call; a member left null is a request nobody hears.
#pragma once

struct TermHost {
    void (*bell)(void *user);
    void (*cursor_goto)(void *user, int row, int column);
    void (*cursor_show)(void *user, bool visible);
    // Something a status line would show has changed: emulation, rows, capture, printer.
    void (*status_changed)(void *user);
    // A message box with a title that waits for a key.
    void (*message)(void *user, const char *title, const char *text);
    // A line shown for `ms` milliseconds.
    void (*flash)(void *user, const char *text, int ms);
    // Backgrounds 8-15 bright (iCE colours on) or blinking.
    void (*ice_colours)(void *user, bool on);
    void *user;
};

// Straight to the console, with no status line: the host when none is given.
extern const TermHost term_console_host;

void term_host_bell(const TermHost *host);
void term_host_cursor_goto(const TermHost *host, int row, int column);
void term_host_cursor_show(const TermHost *host, bool visible);
void term_host_status_changed(const TermHost *host);
void term_host_message(const TermHost *host, const char *title, const char *text);
void term_host_flash(const TermHost *host, const char *text, int ms);
void term_host_ice_colours(const TermHost *host, bool on);
