#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "console/draw.h"
#include "console/popup.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "dialdir/dial_directory.h"
#include "ui/directory_screen.h"
#include "ui/screen_names.h"

namespace {

constexpr int kFields = 15;
constexpr int kValueColumn = 37;
constexpr int kValueWidth = 25;

const char *const kLabels[kFields] = {
    "Name ..............", "Phone number ......", "Baud rate .........", "Parity ............",
    "Data bits .........", "Stop bits .........", "Default terminal ..", "Default protocol ..",
    "Local echo ........", "Add Line Feeds ....", "Strip high bit.....", "Rcvd BS is dest ...",
    "BS key sends ......", "Dialing Prefix # ..", "Password ..........",
};

const char *const kBauds[] = {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const long kBaudValues[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
const char *const kParities[] = {"None", "Even", "Odd", "Mark", "Space"};
const char kParityLetters[] = "NEOMS";
const char *const kProtocols[] = {"ASCII", "Xmodem", "1k-Xmodem", "G-1k-Xmodem", "Ymodem (Batch)", "Ymodem-g", "Zmodem"};

const char *on_off(int flag)
{
    return flag ? "On" : "Off";
}

int parity_index(char parity)
{
    const char *at = strchr(kParityLetters, parity);
    return parity != '\0' && at != nullptr ? static_cast<int>(at - kParityLetters) : 0;
}

void field_value(const DialEntry &e, int field, char *out, size_t size)
{
    switch (field) {
    case 0: snprintf(out, size, "%s", e.name); break;
    case 1: snprintf(out, size, "%s", e.number); break;
    case 2: snprintf(out, size, "%ld", static_cast<long>(e.baud)); break;
    case 3: snprintf(out, size, "%s", kParities[parity_index(e.parity)]); break;
    case 4: snprintf(out, size, "%d", static_cast<int>(e.data)); break;
    case 5: snprintf(out, size, "%d", static_cast<int>(e.stop)); break;
    case 6: snprintf(out, size, "%s", terminal_name(e.terminal)); break;
    case 7: snprintf(out, size, "%s", e.protocol >= 0 && e.protocol < 7 ? kProtocols[e.protocol] : "?"); break;
    case 8: snprintf(out, size, "%s", on_off(e.echo)); break;
    case 9: snprintf(out, size, "%s", on_off(e.addlf)); break;
    case 10: snprintf(out, size, "%s", on_off(e.strip)); break;
    case 11: snprintf(out, size, "%s", on_off(e.destbs)); break;
    case 12: snprintf(out, size, "%s", e.bsdel ? "DEL" : "BS"); break;
    case 13: snprintf(out, size, "%d", static_cast<int>(e.prefix)); break;
    default: {
        size_t n = strlen(e.password);
        if (n >= size)
            n = size - 1;
        memset(out, '*', n);
        out[n] = '\0';
    }
    }
}

void draw_form(const DialEntry &e, int current)
{
    for (int field = 0; field < kFields; ++field) {
        char value[48];
        field_value(e, field, value, sizeof value);
        screen_put_text(17, 4 + field, kLabels[field], attr_window());
        screen_put_field(kValueColumn, 4 + field, value, kValueWidth, field == current ? attr_bar() : attr_title());
    }
    screen_flush();
}

// Enter or Space on a field that is not text.
void change_field(DialEntry &e, int field)
{
    switch (field) {
    case 2: {
        int start = 8;
        for (int i = 0; i < 9; ++i)
            if (kBaudValues[i] == e.baud)
                start = i;
        int chosen = list_choose(49, 4, "Baud", kBauds, 9, start);
        if (chosen >= 0)
            e.baud = static_cast<int32_t>(kBaudValues[chosen]);
        break;
    }
    case 3: {
        int chosen = list_choose(49, 5, "Parity", kParities, 5, parity_index(e.parity));
        if (chosen >= 0)
            e.parity = kParityLetters[chosen];
        break;
    }
    case 4: e.data = e.data == 8 ? 7 : 8; break;
    case 5: e.stop = e.stop == 1 ? 2 : 1; break;
    case 6: {
        int start = e.terminal >= 0 && e.terminal < 5 ? e.terminal : 0;
        int chosen = list_choose(49, 8, "Terminal", kTerminalNames, 5, start);
        if (chosen >= 0)
            e.terminal = chosen;
        break;
    }
    case 7: {
        int start = e.protocol >= 0 && e.protocol < 7 ? e.protocol : 0;
        int chosen = list_choose(49, 5, "Protocol", kProtocols, 7, start);
        if (chosen >= 0)
            e.protocol = chosen;
        break;
    }
    case 8: e.echo = !e.echo; break;
    case 9: e.addlf = !e.addlf; break;
    case 10: e.strip = !e.strip; break;
    case 11: e.destbs = !e.destbs; break;
    case 12: e.bsdel = !e.bsdel; break;
    case 13: e.prefix = e.prefix % 3 + 1; break;
    default: break;
    }
}

// The field after a move key, or -1 for a key that does not move.
int moved(int field, KeyCode key, bool text_field)
{
    if (key == Key::down || key == Key::tab || key == Key::enter)
        return (field + 1) % kFields;
    if (key == Key::up || key == Key::shift_tab)
        return (field + kFields - 1) % kFields;
    if (key == Key::pgup || (!text_field && key == Key::home))
        return 0;
    if (key == Key::pgdn || (!text_field && key == Key::end))
        return kFields - 1;
    return -1;
}

// Edits a text field; the ending key.
KeyCode edit_text(DialEntry &e, int field)
{
    KeyCode last = Key::none;
    int row = 4 + field;
    if (field == 0) {
        line_edit(kValueColumn, row, kValueWidth, e.name, kDialNameMax, attr_bar(), 1, &last);
        dialdir_clean_text(e.name);
    } else if (field == 1) {
        line_edit(kValueColumn, row, kValueWidth, e.number, kDialNumberMax, attr_bar(), 1, &last);
        dialdir_clean_text(e.number);
    } else {
        char password[kDialPasswordMax + 1];
        copy_bounded(password, e.password, sizeof password);
        line_edit(kValueColumn, row, kValueWidth, password, kDialPasswordMax, attr_bar(), 1, &last, true);
        if (strcmp(password, e.password) != 0)
            dialentry_set_password(e, password);
        memset(password, 0, sizeof password);
    }
    return last;
}

}  // namespace

void entry_edit(int index)
{
    if (index < 0 || index >= dialdir.count)
        return;
    DialEntry &e = dialdir.entries[static_cast<size_t>(index)];
    Popup *popup = popup_open(15, 2, 49, 22);
    char title[24];
    snprintf(title, sizeof title, "Edit entry %d", index + 1);
    popup_frame(15, 2, 49, 22, title);
    screen_fill(16, 3, 47, 20, ' ', attr_window());
    screen_put_text(17, 22, "\x18\x19 move  Enter edit/next  Esc done", attr_window());
    cursor_show(0);
    int field = 0;
    for (;;) {
        draw_form(e, field);
        bool text_field = field == 0 || field == 1 || field == 14;
        KeyCode key;
        if (text_field) {
            key = edit_text(e, field);
            cursor_show(0);
        } else {
            key = key_wait();
            if (key == Key::enter || key == ' ') {
                change_field(e, field);
                if (key == ' ')
                    continue;
            }
        }
        if (key == Key::esc)
            break;
        int next = moved(field, key, text_field);
        if (next >= 0)
            field = next;
    }
    popup_close(popup);
    dialdir_save();
}
