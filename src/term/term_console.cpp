#include "term/term_console.h"

#include "core/common/helpers.h"

TermConsoleCalls term_console_calls;

void term_console_reset()
{
    term_console_calls = TermConsoleCalls{};
}

void term_console_beep()
{
    ++term_console_calls.bells;
}

void term_console_cursor_goto(int row, int column)
{
    term_console_calls.cursor_row = row;
    term_console_calls.cursor_column = column;
}

void term_console_cursor_show(bool visible)
{
    term_console_calls.cursor_visible = visible;
}

void term_console_status_line_update()
{
    ++term_console_calls.status_line_updates;
}

void term_console_message(const char *title, const char *text)
{
    (void)title;
    ++term_console_calls.messages;
    copy_bounded(term_console_calls.last_message, text, sizeof term_console_calls.last_message);
}

void term_console_flash(const char *text, int ms)
{
    (void)ms;
    ++term_console_calls.messages;
    copy_bounded(term_console_calls.last_message, text, sizeof term_console_calls.last_message);
}
