// What the terminal asks of the console (bell, screen cursor, status line, message boxes),
// in one place. Each call also leaves a note in term_console_calls, so tests can see what
// the terminal asked for without a real terminal.
#pragma once

struct TermConsoleCalls {
    int bells;
    int cursor_row;
    int cursor_column;
    bool cursor_visible = true;
    int status_line_updates;
    int messages;
    char last_message[128];
};

extern TermConsoleCalls term_console_calls;

void term_console_reset();
void term_console_beep();
void term_console_cursor_goto(int row, int column);
void term_console_cursor_show(bool visible);
void term_console_status_line_update();
// A message box with a title that waits for a key, or a flashed line for `ms` milliseconds.
void term_console_message(const char *title, const char *text);
void term_console_flash(const char *text, int ms);
