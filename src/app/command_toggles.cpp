// The on/off commands and the line each shows while it flips.
#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "base/usage_log.h"
#include "ui/status_line.h"
#include "term/term_capture.h"
#include "term/term_screen.h"

namespace {

constexpr int kToggleMs = 600;
constexpr int kSettingToggleMs = 700;

void flip(int32_t &flag)
{
    flag = flag ? 0 : 1;
}

}  // namespace

void command_toggle_echo()
{
    flip(session.echo);
    message_flash(session.echo ? "Local echo is now ON" : "Local echo is now OFF", kToggleMs);
    status_line_refresh();
}

void command_toggle_addlf()
{
    flip(session.addlf);
    message_flash(session.addlf ? "Add LF is now ON" : "Add LF is now OFF", kToggleMs);
    status_line_refresh();
}

void command_toggle_printer()
{
    bool on = !printer_echo_is_on();
    printer_echo_set(on);
    message_flash(on ? "Printer echo is now ON" : "Printer echo is now OFF", kToggleMs);
    status_line_refresh();
}

void command_toggle_usage_log()
{
    flip(settings.usageon);
    if (settings.usageon) {
        usage_log_write(usage_file(settings), "Usage log opened");
        message_flash("Usage log is now ON", kSettingToggleMs);
    } else {
        message_flash("Usage log is now OFF", kSettingToggleMs);
    }
}

void command_toggle_alarm()
{
    flip(settings.alarm);
    message_flash(settings.alarm ? "Alarm is now ON" : "Alarm is now OFF", kSettingToggleMs);
}

void command_toggle_status_line()
{
    flip(settings.statline);
    int last = shadow_screen.rows - 1;
    if (settings.statline) {
        term_set_rows(last);
    } else {
        int attr = ((settings.defbg << 4) | settings.deffg) & 0xFF;
        screen_fill(0, last, 80, 1, ' ', attr);
        term_set_rows(last + 1);
    }
    status_line_refresh();
}
