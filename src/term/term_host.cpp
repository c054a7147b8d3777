/*
 * Carries the terminal's requests to whoever shows it, through a table of function pointers. The
 * term_host_ functions test the pointer they need and pass the host's user pointer first. The
 * console_ functions are one such host, forwarding to the console and ignoring the user pointer.
 * The host pointer itself is not tested, so callers must pass a real one.
 */
#include "term/term_host.h"

#include "console/draw.h"
#include "console/widgets.h"

namespace {

void console_bell(void *)
{
    beep();
}

void console_cursor_goto(void *, int row, int column)
{
    // The host interface puts the row first and the console the column, so the arguments change
    // places.
    cursor_goto(column, row);
}

void console_cursor_show(void *, bool visible)
{
    cursor_show(visible ? 1 : 0);
}

void console_message(void *, const char *title, const char *text)
{
    message_wait(title, text);
}

void console_flash(void *, const char *text, int ms)
{
    message_flash(text, ms);
}

void console_ice_colours(void *, bool on)
{
    console_set_ice_colours(on);
}

}  // namespace

// Filled by position, so entries must follow TermHost's member order; the nulls are status_changed
// and user.
const TermHost term_console_host = {
    console_bell, console_cursor_goto, console_cursor_show, nullptr, console_message, console_flash,
    console_ice_colours, nullptr,
};

void term_host_bell(const TermHost *host)
{
    if (host->bell != nullptr)
        host->bell(host->user);
}

void term_host_cursor_goto(const TermHost *host, int row, int column)
{
    if (host->cursor_goto != nullptr)
        host->cursor_goto(host->user, row, column);
}

void term_host_cursor_show(const TermHost *host, bool visible)
{
    if (host->cursor_show != nullptr)
        host->cursor_show(host->user, visible);
}

void term_host_status_changed(const TermHost *host)
{
    if (host->status_changed != nullptr)
        host->status_changed(host->user);
}

void term_host_message(const TermHost *host, const char *title, const char *text)
{
    if (host->message != nullptr)
        host->message(host->user, title, text);
}

void term_host_flash(const TermHost *host, const char *text, int ms)
{
    if (host->flash != nullptr)
        host->flash(host->user, text, ms);
}

void term_host_ice_colours(const TermHost *host, bool on)
{
    if (host->ice_colours != nullptr)
        host->ice_colours(host->user, on);
}
