#include "term/term_console.h"

#include "console/draw.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "ui/status_line.h"

TermConsoleCalls term_console_calls;

void term_console_reset()
{
    term_console_calls = TermConsoleCalls{};
}

void term_console_beep()
{
    ++term_console_calls.bells;
    beep();
}

void term_console_cursor_goto(int row, int column)
{
    term_console_calls.cursor_row = row;
    term_console_calls.cursor_column = column;
    cursor_goto(column, row);
}

void term_console_cursor_show(bool visible)
{
    term_console_calls.cursor_visible = visible;
    cursor_show(visible ? 1 : 0);
}

void term_console_status_line_update()
{
    ++term_console_calls.status_line_updates;
    status_line_update();
}

void term_console_message(const char *title, const char *text)
{
    ++term_console_calls.messages;
    copy_bounded(term_console_calls.last_message, text, sizeof term_console_calls.last_message);
    message_wait(title, text);
}

void term_console_flash(const char *text, int ms)
{
    ++term_console_calls.messages;
    copy_bounded(term_console_calls.last_message, text, sizeof term_console_calls.last_message);
    message_flash(text, ms);
}
