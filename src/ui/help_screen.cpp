// Alt-Z: the command summary over the whole screen, with the current state below it.
#include "ui/help_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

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
#include "port/serial_port.h"
#include "term/term_capture.h"
#include "term/term_screen.h"

namespace {

constexpr unsigned char kVertical = 179;

constexpr int kFirstEntryRow = 5;
constexpr int kMainWidth = 24;
constexpr int kOtherWidth = 23;
constexpr int kMainColumns[2] = {2, 28};
constexpr int kOtherColumn = 55;
constexpr int kOtherRule = 53;  // the line between the groups, beside each other entry

// The page is laid out for 25 rows; on a 24-row screen the blank row under the title goes,
// and everything below it moves up one.
int page_row(int row)
{
    return row >= 2 && console_page_rows() < kScreenRows ? row - 1 : row;
}

struct NamedKey {
    KeyCode key;
    const char *name;
};

constexpr NamedKey kNamedKeys[] = {
    {Key::alt_equals, "Alt-="}, {Key::alt_minus, "Alt--"}, {Key::ctrl_space, "Ctrl-@"}, {Key::ctrl_end, "Ctrl-End"},
    {Key::ctrl_home, "Ctrl-Home"}, {Key::ctrl_pgup, "Ctrl-PgUp"}, {Key::ctrl_pgdn, "Ctrl-PgDn"}, {Key::shift_tab, "S-Tab"},
    {Key::pgup, "PgUp"}, {Key::pgdn, "PgDn"}, {Key::home, "Home"}, {Key::end, "End"}, {Key::insert, "Ins"},
    {Key::del, "Del"},
};

// How the page names a key: "Alt-D", "Alt-8", "Ctrl-End", "F11".
void key_name(KeyCode key, char *out, size_t size)
{
    for (const NamedKey &named : kNamedKeys) {
        if (named.key == key) {
            snprintf(out, size, "%s", named.name);
            return;
        }
    }
    for (char ch : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        if (key_alt_code(ch) == key) {
            snprintf(out, size, "Alt-%c", ch);
            return;
        }
    }
    for (int n = 1; n <= 12; ++n) {
        if (key == Key::fn(n)) {
            snprintf(out, size, "F%d", n);
            return;
        }
    }
    snprintf(out, size, "Key %d", key);
}

constexpr int kEntryText = 32;  // room for the widest entry and its end
static_assert(kMainWidth < kEntryText && kOtherWidth < kEntryText);

// Label, dots, key name in width columns; a label too long is cut, keeping one dot.
void entry_text(const HelpEntry &entry, int width, char (&out)[kEntryText])
{
    char name[16];
    key_name(entry.key, name, sizeof name);
    const char *label = entry.label != nullptr ? entry.label : "";
    int room = std::max(width - static_cast<int>(strlen(name)), 1);
    int shown = std::min(static_cast<int>(strlen(label)), room - 1);
    memset(out, '.', static_cast<size_t>(room));
    memcpy(out, label, static_cast<size_t>(shown));
    snprintf(out + room, static_cast<size_t>(width + 1 - room), "%s", name);
}

void draw_entries(std::span<const HelpEntry> entries)
{
    int entry = attr_window();
    int line = attr_frame();
    int main_count = 0;
    int other_count = 0;
    char text[kEntryText];
    for (const HelpEntry &e : entries) {
        if (e.group == HelpGroup::main && main_count < kHelpMainEntries) {
            entry_text(e, kMainWidth, text);
            screen_put_text(kMainColumns[main_count % 2], page_row(kFirstEntryRow + main_count / 2), text, entry);
            ++main_count;
        } else if (e.group == HelpGroup::other && other_count < kHelpOtherEntries) {
            int y = page_row(kFirstEntryRow + other_count);
            screen_put_char(kOtherRule, y, kVertical, line);
            entry_text(e, kOtherWidth, text);
            screen_put_text(kOtherColumn, y, text, entry);
            ++other_count;
        }
    }
}

void draw_summary(std::span<const HelpEntry> entries)
{
    int heading = attr_title();
    int entry = attr_window();
    int line = attr_frame();
    const char *title = "Kestrova v1.1 Command Summary";
    screen_put_text((80 - static_cast<int>(strlen(title))) / 2, 1, title, heading);
    screen_put_text(17, page_row(3), "Main Functions", heading);
    screen_put_text(58, page_row(3), "Other functions", heading);
    draw_entries(entries);
    screen_put_text(8, page_row(15), "Select function or press Enter for none.", entry);
    screen_put_text(2, page_row(17), "PgUp/PgDn also send/receive files.  F1-F10 send keyboard macros.", entry);
    screen_hline(0, page_row(18), 80, 195, 196, 180, line);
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
    screen_printf(4, page_row(19), entry, "Time .. %-10s Online .... %s", time, connection.online ? "Yes" : "No");
    screen_printf(4, page_row(20), entry, "Date .. %-10s", date);
    screen_printf(4, page_row(21), entry, "Baud .. %-10ld Terminal .. %s", static_cast<long>(session.baud),
                  term_emulation_name(session.terminal));
    screen_printf(4, page_row(22), entry, "Comm .. %-10s Port ...... COM%d%s", comm, static_cast<int>(settings.port),
                  port_is_open() ? "" : " (closed)");
    screen_printf(4, page_row(23), entry, "Echo .. %-10s Add LF .... %s", on_off_name(session.echo), on_off_name(session.addlf));
    for (int row = 19; row <= 23; ++row)
        screen_put_char(47, page_row(row), kVertical, attr_frame());
    const char *capture = !capture_is_open() ? "Off" : capture_is_paused() ? "Paused" : "On";
    screen_printf(52, page_row(19), entry, "Capture ... %s", capture);
    screen_printf(52, page_row(20), entry, "Printer ... %s", on_off_name(printer_echo_is_on()));
    screen_printf(52, page_row(21), entry, "Doorway ... %s", on_off_name(doorway_mode));
    screen_printf(52, page_row(22), entry, "Usage log . %s", on_off_name(settings.usageon));
    screen_printf(52, page_row(23), entry, "Dial Dir .. %-.14s", path_base_name(dialdir.dir_path.c_str()));
}

}  // namespace

KeyCode help_screen(std::span<const HelpEntry> entries)
{
    Popup *popup = popup_open(0, 0, 80, console_page_rows());
    popup_frame(0, 0, 80, console_page_rows(), nullptr);
    cursor_show(0);
    draw_summary(entries);
    draw_state();
    KeyCode key = key_wait();
    popup_close(popup);
    screen_flush();
    if (key == Key::enter || key == Key::esc || key == Key::alt_z || key < 0)
        return 0;
    return key;
}
