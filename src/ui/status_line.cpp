#include "ui/status_line.h"

#include <cstdio>

#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "base/run_state.h"
#include "platform/clock.h"
#include "modem/connection_state.h"
#include "term/term_capture.h"
#include "term/term_screen.h"

namespace {

constexpr int kStatusRow = 24;
constexpr char kSeparator = static_cast<char>(0xB3);
uint32_t last_tick_redraw = 0;
bool ticked = false;

const char *emulation_label()
{
    static const char *const names[] = {"TTY", "ANSI-BBS", "VT102", "VT52", "AVATAR"};
    int e = term_screen.emulation;
    return (e >= 0 && e < 5) ? names[e] : names[1];
}

}  // namespace

void status_line_update()
{
    if (settings.statline == 0)
        return;
    int a = ((settings.statback << 4) | settings.statfore) & 0xFF;
    char text[48];

    screen_put_field(0, kStatusRow, " Alt-Z for Help", 16, a);
    screen_put_char(16, kStatusRow, kSeparator, a);
    snprintf(text, sizeof text, " %-9s", emulation_label());
    screen_put_field(17, kStatusRow, text, 10, a);
    screen_put_char(27, kStatusRow, kSeparator, a);
    snprintf(text, sizeof text, "%ld\371%c%d%d %s", static_cast<long>(session.baud), session.parity,
             static_cast<int>(session.data), static_cast<int>(session.stop), session.echo ? "HDX" : "FDX");
    screen_put_field(28, kStatusRow, text, 15, a);
    screen_put_char(43, kStatusRow, kSeparator, a);
    screen_put_field(44, kStatusRow, capture_is_open() ? (capture_is_paused() ? " cap" : " CAP") : "", 6, a);
    screen_put_char(50, kStatusRow, kSeparator, a);
    screen_put_field(51, kStatusRow, printer_echo_is_on() ? " PR" : "", 3, a);
    screen_put_char(54, kStatusRow, kSeparator, a);
    screen_put_field(55, kStatusRow, doorway_mode ? " DOORWAY" : (session.addlf ? " Add LF" : ""), 10, a);
    screen_put_char(65, kStatusRow, kSeparator, a);
    if (connection.online) {
        uint32_t elapsed = platform_tick_ms() - connection.online_since;
        snprintf(text, sizeof text, " Online %02ld:%02ld", static_cast<long>(elapsed / 3600000u),
                 static_cast<long>((elapsed / 60000u) % 60u));
    } else {
        snprintf(text, sizeof text, " Offline");
    }
    screen_put_field(66, kStatusRow, text, 14, a);
}

void status_line_tick()
{
    uint32_t now = platform_tick_ms();
    if (ticked && now - last_tick_redraw < 1000u)
        return;
    ticked = true;
    last_tick_redraw = now;
    status_line_update();
}

void status_line_refresh()
{
    status_line_update();
    cursor_goto(term_screen.column, term_screen.row);
}

void status_line_reset()
{
    ticked = false;
    last_tick_redraw = 0;
}
