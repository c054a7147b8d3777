#include <cstdio>
#include <cstring>
#include <string>

#include "config/names.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/popup.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "dialdir/dial_directory.h"
#include "ui/directory_save_report.h"
#include "ui/directory_screen.h"
#include "ui/speed_prompt.h"

namespace {

enum Field {
    kFieldName, kFieldNumber, kFieldBaud, kFieldParity, kFieldData, kFieldStop, kFieldFlow, kFieldTerminal, kFieldProtocol,
    kFieldEcho, kFieldAddLf, kFieldStrip, kFieldDestBs, kFieldBsKey, kFieldPrefix, kFieldCharset,
    kFieldTermType, kFieldScript, kFieldPassword, kFields
};

constexpr int kFormX = 15;
constexpr int kFormY = 1;
constexpr int kFormWidth = 49;
constexpr int kFormHeight = 23;  // rows 1 to 23: within a 24-row screen
constexpr int kLabelColumn = 17;
constexpr int kFirstFieldRow = 3;
constexpr int kHelpRow = 22;
constexpr int kValueColumn = 37;
constexpr int kValueWidth = 25;
constexpr int kPrefixCount = 3;  // dpref, dpref2, dpref3
// The choice lists open beside the form, each at its own row.
constexpr int kListColumn = 49;
constexpr int kBaudListRow = 4;
constexpr int kParityListRow = 5;
constexpr int kTerminalListRow = 8;
constexpr int kProtocolListRow = 5;
constexpr int kCharsetListRow = 14;

const char *const kLabels[kFields] = {
    "Name ..............", "Phone number ......", "Baud rate .........", "Parity ............",
    "Data bits .........", "Stop bits .........", "Direct line flow ..", "Default terminal ..", "Default protocol ..",
    "Local echo ........", "Add Line Feeds ....", "Strip high bit.....", "Rcvd BS is dest ...",
    "BS key sends ......", "Dialing Prefix # ..", "Character set .....", "Terminal type .....",
    "Script ............", "Password ..........",
};

// A direct-line entry's flow control, in DirectFlow's order; a modem's comes from Setup.
const char *const kDirectFlowNames[kDirectFlowCount] = {"None", "RTS/CTS", "XON/XOFF"};

// The line speeds as the baud list shows them, and "Other" for a rate typed.
constexpr int kSpeedItems = kLineSpeedCount + 1;
const char *const *speed_items()
{
    static char text[kLineSpeedCount][8];
    static const char *items[kSpeedItems];
    for (int i = 0; i < kLineSpeedCount; ++i) {
        snprintf(text[i], sizeof text[i], "%ld", kLineSpeeds[i]);
        items[i] = text[i];
    }
    items[kLineSpeedCount] = "Other";
    return items;
}

// An unknown parity letter shows and starts its list as None.
int parity_choice(char parity)
{
    int i = parity_index(parity);
    return i >= 0 ? i : 0;
}

void field_value(const DialEntry &e, int field, char *out, size_t size)
{
    switch (field) {
    case kFieldName: snprintf(out, size, "%s", e.name); break;
    case kFieldNumber: copy_bounded(out, e.number, size); break;
    case kFieldBaud: snprintf(out, size, "%ld", static_cast<long>(e.baud)); break;
    case kFieldParity: snprintf(out, size, "%s", kParityNames[parity_choice(e.parity)]); break;
    case kFieldData: snprintf(out, size, "%d", static_cast<int>(e.data)); break;
    case kFieldStop: snprintf(out, size, "%d", static_cast<int>(e.stop)); break;
    case kFieldFlow: snprintf(out, size, "%s", kDirectFlowNames[e.flow >= 0 && e.flow < kDirectFlowCount ? e.flow : 0]); break;
    case kFieldTerminal: snprintf(out, size, "%s", emulation_name_or(e.terminal, "?")); break;
    case kFieldProtocol: snprintf(out, size, "%s", protocol_name_or(e.protocol, "?")); break;
    case kFieldEcho: snprintf(out, size, "%s", on_off_name(e.echo)); break;
    case kFieldAddLf: snprintf(out, size, "%s", on_off_name(e.addlf)); break;
    case kFieldStrip: snprintf(out, size, "%s", on_off_name(e.strip)); break;
    case kFieldDestBs: snprintf(out, size, "%s", on_off_name(e.destbs)); break;
    case kFieldBsKey: snprintf(out, size, "%s", kBackspaceNames[e.bsdel ? 1 : 0]); break;
    case kFieldPrefix: snprintf(out, size, "%d", static_cast<int>(e.prefix)); break;
    case kFieldCharset: snprintf(out, size, "%s", charset_valid(e.charset) ? kCharsetNames[e.charset] : "?"); break;
    case kFieldTermType: snprintf(out, size, "%s", e.termtype); break;
    case kFieldScript: copy_bounded(out, e.script, size); break;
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
    // All rows are drawn on every pass, which is how a changed value and the moved highlight both
    // become visible.
    for (int field = 0; field < kFields; ++field) {
        char value[48];
        field_value(e, field, value, sizeof value);
        screen_put_text(kLabelColumn, kFirstFieldRow + field, kLabels[field], attr_window());
        screen_put_field(kValueColumn, kFirstFieldRow + field, value, kValueWidth, field == current ? attr_bar() : attr_title());
    }
    screen_flush();
}

// Enter or Space on a field that is not text.
void change_field(DialEntry &e, int field)
{
    switch (field) {
    case kFieldBaud: {
        int start = kLineSpeedCount;  // a rate the list does not hold was typed
        for (int i = 0; i < kLineSpeedCount; ++i)
            if (kLineSpeeds[i] == e.baud)
                start = i;
        int chosen = list_choose(kListColumn, kBaudListRow, "Baud", speed_items(), kSpeedItems, start);
        long typed = 0;
        if (chosen == kLineSpeedCount) {
            if (speed_prompt("Baud", static_cast<long>(e.baud), &typed))
                e.baud = static_cast<int32_t>(typed);
        } else if (chosen >= 0) {
            e.baud = static_cast<int32_t>(kLineSpeeds[chosen]);
        }
        break;
    }
    case kFieldParity: {
        int chosen = list_choose(kListColumn, kParityListRow, "Parity", kParityNames, kParityCount,
                                 parity_choice(e.parity));
        if (chosen >= 0)
            e.parity = kParityLetters[chosen];
        break;
    }
    case kFieldData: e.data = e.data == 8 ? 7 : 8; break;
    case kFieldStop: e.stop = e.stop == 1 ? 2 : 1; break;
    case kFieldFlow: e.flow = (e.flow + 1) % kDirectFlowCount; break;
    case kFieldTerminal: {
        int start = emulation_valid(e.terminal) ? e.terminal : 0;
        int chosen = list_choose(kListColumn, kTerminalListRow, "Terminal", kEmulationNames, kEmulationCount, start);
        if (chosen >= 0)
            e.terminal = chosen;
        break;
    }
    case kFieldProtocol: {
        int start = protocol_valid(e.protocol) ? e.protocol : 0;
        int chosen = list_choose(kListColumn, kProtocolListRow, "Protocol", kProtocolNames, kProtocolCount, start);
        if (chosen >= 0)
            e.protocol = chosen;
        break;
    }
    case kFieldEcho: e.echo = !e.echo; break;
    case kFieldAddLf: e.addlf = !e.addlf; break;
    case kFieldStrip: e.strip = !e.strip; break;
    case kFieldDestBs: e.destbs = !e.destbs; break;
    case kFieldBsKey: e.bsdel = !e.bsdel; break;
    case kFieldPrefix: e.prefix = e.prefix % kPrefixCount + 1; break;
    case kFieldCharset: {
        int start = charset_valid(e.charset) ? e.charset : 0;
        int chosen = list_choose(kListColumn, kCharsetListRow, "Character set", kCharsetNames, kCharsetCount, start);
        if (chosen >= 0)
            e.charset = chosen;
        break;
    }
    default: break;
    }
}

// The field after a move key, or -1 for a key that does not move.
int moved(int field, KeyCode key, bool text_field)
{
    if (key == Key::down || key == Key::tab || key == Key::enter)
        return (field + 1) % kFields;
    // Adding kFields - 1 steps back without going negative: from field 0 it gives 15 % 16, the
    // password, and from field 5 it gives 20 % 16, field 4.
    if (key == Key::up || key == Key::shift_tab)
        return (field + kFields - 1) % kFields;
    // Home and End change fields just where no text is being edited; on a text field they give -1
    // and the highlight stays.
    if (key == Key::pgup || (!text_field && key == Key::home))
        return kFieldName;
    if (key == Key::pgdn || (!text_field && key == Key::end))
        return kFields - 1;
    return -1;
}

// Edits a text field; the ending key.
KeyCode edit_text(DialEntry &e, int field)
{
    KeyCode last = Key::none;
    int row = kFirstFieldRow + field;
    if (field == kFieldName) {
        line_edit(kValueColumn, row, kValueWidth, e.name, kDialNameMax, attr_bar(), 1, &last);
        dialdir_clean_text(e.name);
    } else if (field == kFieldNumber) {
        line_edit(kValueColumn, row, kValueWidth, e.number, kDialNumberMax, attr_bar(), 1, &last);
        dialdir_clean_text(e.number);
    } else if (field == kFieldScript) {
        line_edit(kValueColumn, row, kValueWidth, e.script, kDialScriptMax, attr_bar(), 1, &last);
        dialdir_clean_text(e.script);
        trim_blanks(e.script);
    } else if (field == kFieldTermType) {
        line_edit(kValueColumn, row, kValueWidth, e.termtype, kDialTermTypeMax, attr_bar(), 1, &last);
        dialentry_clean_terminal_type(e.termtype);
    } else {
        char password[kDialPasswordMax + 1];
        copy_bounded(password, e.password, sizeof password);
        line_edit(kValueColumn, row, kValueWidth, password, kDialPasswordMax, attr_bar(), 1, &last, true);
        std::string reason;
        if (strcmp(password, e.password) != 0) {
            // A password that could not be protected would be lost at the save: refuse it.
            if (password[0] != '\0' && !dialdir_can_protect(reason))
                message_wait("Password", password_warning(reason).c_str());
            else
                dialentry_set_password(e, password);
        }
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
    Popup *popup = popup_open(kFormX, kFormY, kFormWidth, kFormHeight);
    char title[24];
    snprintf(title, sizeof title, "Edit entry %d", index + 1);
    popup_frame(kFormX, kFormY, kFormWidth, kFormHeight, title);
    screen_fill(kFormX + 1, kFormY + 1, kFormWidth - 2, kFormHeight - 2, ' ', attr_window());
    screen_put_text(kLabelColumn, kHelpRow, "\x18\x19 move  Enter edit/next  Esc done", attr_window());
    cursor_show(0);
    int field = kFieldName;
    for (;;) {
        draw_form(e, field);
        bool text_field = field == kFieldName || field == kFieldNumber || field == kFieldPassword ||
                          field == kFieldTermType || field == kFieldScript;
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
    dialdir_save_report();
}
