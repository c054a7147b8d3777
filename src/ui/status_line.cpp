#include "ui/status_line.h"

#include <cstdio>
#include <string>

#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/shadow_screen.h"
#include "base/run_state.h"
#include "platform/clock.h"
#include "modem/connection_state.h"
#include "port/line_health.h"
#include "port/serial_port.h"
#include "script/script_engine.h"
#include "term/term_capture.h"
#include "term/term_screen.h"

namespace {

// The fields from the left, each followed by a one-column separator.
constexpr int kHelpX = 0, kHelpWidth = 16;
constexpr int kEmulationX = kHelpX + kHelpWidth + 1, kEmulationWidth = 10;
constexpr int kLineX = kEmulationX + kEmulationWidth + 1, kLineWidth = 15;
constexpr int kCaptureX = kLineX + kLineWidth + 1, kCaptureWidth = 6;
constexpr int kPrinterX = kCaptureX + kCaptureWidth + 1, kPrinterWidth = 3;
constexpr int kModeX = kPrinterX + kPrinterWidth + 1, kModeWidth = 10;
constexpr int kOnlineX = kModeX + kModeWidth + 1, kOnlineWidth = 14;
static_assert(kOnlineX + kOnlineWidth == kScreenColumns, "the status line fills its row");
constexpr char kSeparator = static_cast<char>(0xB3);
uint32_t last_tick_redraw = 0;
bool ticked = false;
std::string notice;

// " LOST 1234", " LOST 12K", " LOST 3M": within the field's ten columns.
void lost_text(char *out, size_t size, long long lost)
{
    if (lost < 10000)
        snprintf(out, size, " LOST %lld", lost);
    else if (lost < 1000000)
        snprintf(out, size, " LOST %lldK", lost / 1000);
    else
        snprintf(out, size, " LOST %lldM", lost < 1000000000LL ? lost / 1000000 : 999LL);
}

// The fields left of the connection time, each with the separator after it.
void draw_fields(int row, int a)
{
    char text[48];
    screen_put_field(kHelpX, row, " Alt-Z for Help", kHelpWidth, a);
    screen_put_char(kHelpX + kHelpWidth, row, kSeparator, a);
    snprintf(text, sizeof text, " %-9s", term_emulation_name(term_screen.emulation));
    screen_put_field(kEmulationX, row, text, kEmulationWidth, a);
    screen_put_char(kEmulationX + kEmulationWidth, row, kSeparator, a);
    if (port_line_kind() != LineKind::serial)
        snprintf(text, sizeof text, "%s %s", line_kind_name(port_line_kind()), session.echo ? "HDX" : "FDX");
    else
        snprintf(text, sizeof text, "%ld\371%c%d%d %s", static_cast<long>(session.baud), session.parity,
                 static_cast<int>(session.data), static_cast<int>(session.stop), session.echo ? "HDX" : "FDX");
    screen_put_field(kLineX, row, text, kLineWidth, a);
    screen_put_char(kLineX + kLineWidth, row, kSeparator, a);
    screen_put_field(kCaptureX, row, capture_is_open() ? (capture_is_paused() ? " cap" : " CAP") : "", kCaptureWidth, a);
    screen_put_char(kCaptureX + kCaptureWidth, row, kSeparator, a);
    screen_put_field(kPrinterX, row, printer_echo_is_on() ? " PR" : "", kPrinterWidth, a);
    screen_put_char(kPrinterX + kPrinterWidth, row, kSeparator, a);
    long long lost = line_health_lost_total();
    if (lost > 0)
        lost_text(text, sizeof text, lost);  // data lost on the way in matters more than a mode
    else
        snprintf(text, sizeof text, "%s", doorway_mode ? " DOORWAY" : (session.addlf ? " Add LF" : ""));
    screen_put_field(kModeX, row, text, kModeWidth, a);
    screen_put_char(kModeX + kModeWidth, row, kSeparator, a);
}

// The notice in the place of those fields. A long device name loses its middle, so the
// COM number and what happened stay.
void draw_notice(int row, int a)
{
    constexpr size_t kRoom = kOnlineX - 1;
    std::string shown = " " + notice;
    if (shown.size() > kRoom) {
        constexpr size_t kHead = kRoom / 3;
        shown = shown.substr(0, kHead) + "..." + shown.substr(shown.size() - (kRoom - kHead - 3));
    }
    screen_put_field(0, row, shown.c_str(), static_cast<int>(kRoom), a);
    screen_put_char(kOnlineX - 1, row, kSeparator, a);
}

}  // namespace

void status_line_update()
{
    if (settings.statline == 0)
        return;
    int a = ((settings.statback << 4) | settings.statfore) & 0xFF;
    int row = status_line_row();
    if (notice.empty())
        draw_fields(row, a);
    else
        draw_notice(row, a);
    if (script_running()) {
        // In the place of the help key and the emulation while the script runs.
        char text[48];
        snprintf(text, sizeof text, " Script %s", script_running_name());
        screen_put_field(kHelpX, row, text, kLineX - 1, a);
    }
    char text[48];
    if (const char *device = port_direct_line_device(); device != nullptr) {
        // No modem state on a direct line, a directory entry's call on one included: the
        // device, its end kept when it is long.
        std::string shown = device;
        if (shown.rfind("/dev/", 0) == 0)
            shown.erase(0, 5);
        constexpr size_t kRoom = kOnlineWidth - 1;
        if (shown.size() > kRoom)
            shown = shown.substr(shown.size() - kRoom);
        snprintf(text, sizeof text, " %s", shown.c_str());
    } else if (connection.online) {
        uint32_t elapsed = platform_tick_ms() - connection.online_since;
        snprintf(text, sizeof text, " Online %02ld:%02ld", static_cast<long>(elapsed / 3600000u),
                 static_cast<long>((elapsed / 60000u) % 60u));
    } else {
        snprintf(text, sizeof text, " Offline");
    }
    screen_put_field(kOnlineX, row, text, kOnlineWidth, a);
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

int status_line_ms_to_tick()
{
    if (!ticked)
        return 0;
    uint32_t passed = platform_tick_ms() - last_tick_redraw;
    return passed >= 1000u ? 0 : static_cast<int>(1000u - passed);
}

void status_line_refresh()
{
    status_line_update();
    cursor_goto(term_screen.column, term_screen.row);
}

void status_line_notice(const char *text)
{
    notice = text != nullptr ? text : "";
    status_line_update();
}

void status_line_notice_seen()
{
    if (!notice.empty())
        status_line_notice(nullptr);
}

void status_line_reset()
{
    ticked = false;
    last_tick_redraw = 0;
    notice.clear();
}

int status_line_row()
{
    return shadow_screen.rows - 1;
}
