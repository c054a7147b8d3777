// Alt-Z: the command summary over the whole screen, with the current state below it.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/run_state.h"
#include "dialdir/dial_directory.h"
#include "modem/connection.h"
#include "platform/system_words.h"
#include "port/serial_port.h"
#include "term/term_capture.h"
#include "term/term_screen.h"

namespace {

constexpr unsigned char kVertical = 179;

// An entry that names the system's own things in its words, dotted out to its column's width.
std::string dotted(const char *label, const char *key, size_t width)
{
    std::string entry = label;
    size_t room = width - strlen(key);
    if (entry.size() >= room)
        entry.resize(room - 1);
    entry.append(room - entry.size(), '.');
    return entry + key;
}

const std::string kFileFunctions = dotted(platform_words().file_functions_label, "Alt-F", 24);
const std::string kShell = dotted(platform_words().shell_label, "Alt-J", 24);
const std::string kShellCommand = dotted(platform_words().shell_command, "Alt-V", 23);

const char *const kMainLeft[] = {
    "Dialing directory..Alt-D", "Send files.........Alt-S", "Exit Kestrova......Alt-X",
    "Comm Parameters....Alt-P", "Key defs./macros...Alt-K", "Capture toggle.....Alt-L",
    kFileFunctions.c_str(),     "Hang-up modem......Alt-H", "Usage Log toggle...Alt-U",
};
const char *const kMainRight[] = {
    "Queue Redial #s....Alt-Q", "Receive files......Alt-R", "Modem init (Go)....Alt-G",
    "cOnfigure..........Alt-O", "Terminal emulation.Alt-T", "Scroll Back........Alt-B",
    kShell.c_str(),             "Clear screen.......Alt-C", "Misc. functions....Alt-M",
};
const char *const kOther[] = {
    "Run editor........Alt-A", "Local echo........Alt-E", "Screen Image......Alt-I", kShellCommand.c_str(),
    "Wait for call.....Alt-W", "Chat Mode.........Alt-Y", "Status Toggle.....Alt-8", "DOORWAY mode......Alt-=",
    "Printer on/off...Ctrl-@", "Send BREAK.....Ctrl-End", "Add LF Toggle.....S-Tab",
};

void draw_summary()
{
    int heading = attr_title();
    int entry = attr_window();
    int line = attr_frame();
    const char *title = "Kestrova v1.1 Command Summary";
    screen_put_text((80 - static_cast<int>(strlen(title))) / 2, 1, title, heading);
    screen_put_text(17, 3, "Main Functions", heading);
    screen_put_text(58, 3, "Other functions", heading);
    for (int i = 0; i < 9; ++i) {
        screen_put_text(2, 5 + i, kMainLeft[i], entry);
        screen_put_text(28, 5 + i, kMainRight[i], entry);
    }
    for (int i = 0; i < 11; ++i) {
        screen_put_char(53, 5 + i, kVertical, line);
        screen_put_text(55, 5 + i, kOther[i], entry);
    }
    screen_put_text(8, 15, "Select function or press Enter for none.", entry);
    screen_put_text(2, 17, "PgUp/PgDn also send/receive files.  F1-F10 send keyboard macros.", entry);
    screen_hline(0, 18, 80, 195, 196, 180, line);
}

void draw_state()
{
    int entry = attr_window();
    char time[16];
    char date[16];
    char comm[24];
    time_text(time);
    date_text(date);
    snprintf(comm, sizeof comm, "%c,%d,%d", session.parity, static_cast<int>(session.data),
             static_cast<int>(session.stop));
    screen_printf(4, 19, entry, "Time .. %-10s Online .... %s", time, connection.online ? "Yes" : "No");
    screen_printf(4, 20, entry, "Date .. %-10s", date);
    screen_printf(4, 21, entry, "Baud .. %-10ld Terminal .. %s", static_cast<long>(session.baud),
                  term_emulation_name(session.terminal));
    screen_printf(4, 22, entry, "Comm .. %-10s Port ...... COM%d%s", comm, static_cast<int>(settings.port),
                  port_is_open() ? "" : " (closed)");
    screen_printf(4, 23, entry, "Echo .. %-10s Add LF .... %s", on_off_name(session.echo), on_off_name(session.addlf));
    for (int row = 19; row <= 23; ++row)
        screen_put_char(47, row, kVertical, attr_frame());
    const char *capture = !capture_is_open() ? "Off" : capture_is_paused() ? "Paused" : "On";
    screen_printf(52, 19, entry, "Capture ... %s", capture);
    screen_printf(52, 20, entry, "Printer ... %s", on_off_name(printer_echo_is_on()));
    screen_printf(52, 21, entry, "Doorway ... %s", on_off_name(doorway_mode));
    screen_printf(52, 22, entry, "Usage log . %s", on_off_name(settings.usageon));
    screen_printf(52, 23, entry, "Dial Dir .. %-.14s", path_base_name(dialdir.dir_path.c_str()));
}

}  // namespace

KeyCode help_screen()
{
    Popup *popup = popup_open(0, 0, 80, 25);
    popup_frame(0, 0, 80, 25, nullptr);
    cursor_show(0);
    draw_summary();
    draw_state();
    KeyCode key = key_wait();
    popup_close(popup);
    screen_flush();
    if (key == Key::enter || key == Key::esc || key == Key::alt_z || key < 0)
        return 0;
    return key;
}
