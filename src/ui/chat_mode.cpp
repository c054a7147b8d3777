// Alt-Y: typing to the remote side in a window below the terminal, which keeps showing
// what arrives above it.
#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "ui/chat_mode.h"
#include "ui/connection_screens.h"
#include "ui/idle_wait.h"
#include "modem/connection.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "ui/status_line.h"
#include "term/line_wait.h"
#include "term/remote_charset.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "term/term_transmit.h"

namespace {

// The window's rows sit just above the status line's, however tall the screen is.
constexpr int kHeight = 6;
int window_top = kScreenRows - 1 - kHeight;
int first_row = window_top + 2;
int last_row = window_top + 4;
constexpr int kFirstColumn = 2;
constexpr int kLastColumn = 77;
constexpr int kReceiveMax = 2048;

void scroll_typing_area()
{
    for (int row = first_row; row < last_row; ++row)
        for (int x = 1; x <= 78; ++x)
            shadow_screen.cells[row][x] = shadow_screen.cells[row + 1][x];
    screen_fill(1, last_row, 78, 1, ' ', attr_window());
}

struct TypingPosition {
    int column = kFirstColumn;
    int row = first_row;

    void new_line()
    {
        column = kFirstColumn;
        if (row < last_row)
            ++row;
        else
            scroll_typing_area();
    }
};

void show_received()
{
    unsigned char bytes[kReceiveMax];
    int n = port_read(bytes, kReceiveMax);
    if (n <= 0)
        return;
    modem_watch(bytes, n, connection_screens);
    term_write(bytes, static_cast<size_t>(n));
}

}  // namespace

void chat_mode()
{
    window_top = shadow_screen.rows - 1 - kHeight;
    first_row = window_top + 2;
    last_row = window_top + 4;
    // The terminal makes room first (scrolling up when its cursor is below the window), so
    // the rows saved under the window are the ones left there, not copies of scrolled lines.
    term_set_rows(window_top);
    Popup *popup = popup_open(0, window_top, 80, kHeight);
    popup_frame(0, window_top, 80, kHeight, "Chat mode - Esc to exit");
    TypingPosition at;
    for (;;) {
        show_received();
        cursor_show(1);
        cursor_goto(at.column, at.row);
        carrier_watch(connection_screens);
        status_line_tick();
        screen_flush();
        KeyCode key = key_poll();
        if (key < 0) {
            if (console_end_requested())
                break;
            wait_port_or_key(idle_wait_ms());
            continue;
        }
        if (key == Key::esc)
            break;
        if (key >= Key::extended)
            continue;
        if (key == Key::backspace) {
            if (at.column > kFirstColumn) {
                --at.column;
                screen_put_char(at.column, at.row, ' ', attr_window());
                term_transmit(reinterpret_cast<const unsigned char *>("\b \b"), 3);
            }
        } else if (key == Key::enter) {
            term_transmit(reinterpret_cast<const unsigned char *>("\r\n"), 2);
            at.new_line();
        } else {
            unsigned char encoded[4];
            size_t length = remote_encode(session.charset, static_cast<unsigned char>(key), encoded);
            term_transmit(encoded, static_cast<int>(length));
            screen_put_char(at.column, at.row, key, attr_title());
            if (++at.column > kLastColumn)
                at.new_line();
        }
    }
    popup_close(popup);
    term_apply_statline();
    term_set_rows(shadow_screen.rows - (settings.statline ? 1 : 0));
    status_line_refresh();
}
