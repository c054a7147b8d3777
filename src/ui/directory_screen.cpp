#include "ui/directory_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/names.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "dialdir/dial_directory.h"
#include "port/net_address.h"
#include "ui/directory_save_report.h"
#include "dialdir/fon_import.h"
#include "dialdir/last_dial_list.h"
#include "ui/dialer_window.h"
#include "platform/file_ops.h"

namespace {

// An entry's line: its speed and format, or the kind of network call its number is.
void entry_line_format(const DialEntry &e, char *dest, int size)
{
    NetAddress address{};
    char why[8];
    if (net_address_parse(e.number, &address, why, sizeof why) > 0)
        snprintf(dest, static_cast<size_t>(size), "%s", line_kind_name(address.kind));
    else
        directory_line_format(dest, size, e.baud, e.parity, e.data, e.stop);
}


// A file name typed at a prompt of this screen: 259 characters and the terminator.
constexpr int kFileNameField = 260;

constexpr int kFrameHeight = 23;  // the menu bar is on the row below the frame
constexpr int kMenuBarRow = kFrameHeight;
constexpr int kInnerX = 1;
constexpr int kInnerWidth = kScreenColumns - 2;
constexpr int kHeadingRow = 1;
constexpr int kFirstListRow = 2;
constexpr int kListRows = 15;
constexpr int kDividerRow = kFirstListRow + kListRows;
constexpr int kHelpRow = kDividerRow + 1;
constexpr int kHelpRows = 4;
constexpr int kMarkedRow = 20;
constexpr int kDirectoryRow = 21;
constexpr int kFooterColumn = 6;
constexpr int kMarkedListColumn = 14;
constexpr size_t kMarkedListWidth = 60;  // numbers stop once the line is this long
// View 1's column headings.
constexpr int kNameHeading = 16;
constexpr int kNumberHeading = 40;
constexpr int kFormatHeading = 52;
constexpr int kTerminalHeading = 67;
constexpr int kFindMax = 39;
constexpr int kFindWidth = 40;
constexpr int kManualMax = 47;
constexpr int kEntryNumberMax = 4;  // digits typed for "Go to entry"
constexpr int kFlashMs = 900;

enum Item { kDial, kList, kToggle, kFind, kManual, kRedial, kAdd, kEdit, kClear, kUnmark, kOther, kExit, kItems };

const char *const kItemLabels[kItems] = {"Dial", "List", "Toggle", "Find", "Manual", "Redial",
                                         "Add", "Edit", "Clear", "Unmark", "Other", "eXit"};
const char *const kItemHelp[kItems] = {
    "Dial marked (or highlight if none marked)",
    "Switch between the two list views",
    "Mark or unmark the highlighted entry for dialing",
    "Find an entry by name or number",
    "Type a number to be dialed as entered",
    "Redial the last list of numbers",
    "Add a new entry to the end of the directory",
    "Edit an entry",
    "Clear an entry",
    "Unmark all marked entries",
    "Insert, delete, load, create, print or import directories",
    "Exit the dialing directory",
};

struct ScreenState {
    int cursor;
    int top;
    int view;
    char find[kFindMax + 1];
    char manual[kManualMax + 1];
};

ScreenState state = {0, 0, 1, "", ""};

// What an action asks of the screen's loop.
enum class Next { stay, stay_reset_bar, leave };

int attr_plain()
{
    return attr_window();
}

int attr_bold()
{
    return attr_title();
}

void draw()
{
    if (state.cursor < state.top)
        state.top = state.cursor;
    if (state.cursor >= state.top + kListRows)
        state.top = state.cursor - (kListRows - 1);
    popup_frame(0, 0, kScreenColumns, kFrameHeight, "Dialing Directory");
    screen_fill(kInnerX, kHeadingRow, kInnerWidth, 1, ' ', attr_plain());
    if (state.view == 1) {
        screen_put_text(kNameHeading, kHeadingRow, "Name", attr_bold());
        screen_put_text(kNumberHeading, kHeadingRow, "Number", attr_bold());
        screen_put_text(kFormatHeading, kHeadingRow, "Line Format", attr_bold());
        screen_put_text(kTerminalHeading, kHeadingRow, "Terminal", attr_bold());
    } else {
        screen_put_text(kInnerX, kHeadingRow, "               Name              LastCall  Total  Terminal  P  E L H  BD BK  ",
                        attr_bold());
    }
    for (int row = 0; row < kListRows; ++row) {
        int index = state.top + row;
        int attr = index == state.cursor ? attr_bar() : attr_plain();
        screen_fill(kInnerX, kFirstListRow + row, kInnerWidth, 1, ' ', attr);
        if (index >= dialdir.count)
            continue;
        const DialEntry &e = dialdir.entries[static_cast<size_t>(index)];
        char mark = dialdir.marked[index] ? '\x10' : ' ';
        char text[160];
        if (state.view == 1) {
            char format[24];
            entry_line_format(e, format, sizeof format);
            snprintf(text, sizeof text, "%4d%c %-25.25s %-17.17s  %-13.13s  %-10.10s", index + 1, mark, e.name,
                     e.number, format, emulation_name_or(e.terminal, "?"));
        } else {
            char protocol = protocol_valid(e.protocol) ? kProtocolLetters[e.protocol] : '?';
            snprintf(text, sizeof text, "%4d%c %-25.25s  %-8.8s  %5d  %-9s %c  %c %c %c  %c  %s", index + 1, mark,
                     e.name, e.lastcall[0] != '\0' ? e.lastcall : "  -  -", static_cast<int>(e.calls),
                     emulation_name_or(e.terminal, "?"), protocol, e.echo ? 'Y' : 'N', e.addlf ? 'Y' : 'N',
                     e.strip ? 'Y' : 'N', e.destbs ? 'Y' : 'N', e.bsdel ? "DL" : "BS");
        }
        screen_put_field(kInnerX, kFirstListRow + row, text, kInnerWidth, attr);
    }
    screen_hline(0, kDividerRow, kScreenColumns, 195, 196, 180, attr_frame());
    screen_fill(kInnerX, kHelpRow, kInnerWidth, kHelpRows, ' ', attr_plain());
    screen_put_text(kInnerX, kHelpRow, "     Mark/Unmark with Space. Scroll with \x18, \x19, Home, End, PgUp, and PgDn.     ",
                    attr_plain());
    screen_put_text(23, kHelpRow, "Space", attr_bold());
    screen_put_text(42, kHelpRow, "\x18, \x19, Home, End, PgUp,", attr_bold());
    screen_put_text(69, kHelpRow, "PgDn", attr_bold());
    char marks[80] = "";
    size_t length = 0;
    for (int i = 0; i < dialdir.count && length < kMarkedListWidth; ++i) {
        if (!dialdir.marked[i])
            continue;
        int n = snprintf(marks + length, sizeof marks - length, length == 0 ? "%d" : " %d", i + 1);
        if (n > 0)
            length += static_cast<size_t>(n);
    }
    if (length > 0) {
        screen_put_text(kFooterColumn, kMarkedRow, "Marked:", attr_plain());
        screen_put_text(kMarkedListColumn, kMarkedRow, marks, attr_bold());
    }
    screen_printf(kFooterColumn, kDirectoryRow, attr_plain(), "Directory: %s   (%d entries)",
                  path_base_name(dialdir.dir_path.c_str()), dialdir.count);
}

void clear_marks()
{
    memset(dialdir.marked, 0, sizeof dialdir.marked);
}

// Runs the dialer with the screen put away; 1 when it connected.
int dial_with(Popup *&saved, const int *list, int count, const char *manual)
{
    popup_close(saved);
    saved = nullptr;
    screen_flush();
    int result = dialer_run(list, count, manual);
    if (result >= 0)
        return 1;
    saved = popup_open(0, 0, kScreenColumns, kScreenRows);
    cursor_show(0);
    return 0;
}

Next do_dial(Popup *&saved)
{
    static int list[kDialEntriesMax];
    int count = 0;
    for (int i = 0; i < dialdir.count; ++i)
        if (dialdir.marked[i])
            list[count++] = i;
    if (count == 0 && state.cursor < dialdir.count)
        list[count++] = state.cursor;
    if (count == 0)
        return Next::stay;
    memcpy(last_dial_list.indices, list, sizeof(int) * static_cast<size_t>(count));
    last_dial_list.count = count;
    if (!dial_with(saved, list, count, nullptr))
        return Next::stay;
    clear_marks();
    return Next::leave;
}

Next do_find()
{
    char text[kFindMax + 1];
    copy_bounded(text, state.find, sizeof text);
    if (!prompt_input("Find", "Find which name or number?", text, kFindMax, kFindWidth) || text[0] == '\0')
        return Next::stay;
    copy_bounded(state.find, text, sizeof state.find);
    for (int step = 1; step <= dialdir.count; ++step) {
        int i = (state.cursor + step) % dialdir.count;
        const DialEntry &e = dialdir.entries[static_cast<size_t>(i)];
        if (contains_nocase(e.name, text) || contains_nocase(e.number, text)) {
            state.cursor = i;
            return Next::stay;
        }
    }
    message_flash("No matching entry.", kFlashMs);
    return Next::stay_reset_bar;
}

Next do_manual(Popup *&saved)
{
    Popup *box = popup_open(13, 9, 54, 9);
    popup_frame(13, 9, 54, 9, "Manual Dial");
    screen_fill(14, 10, 52, 7, ' ', attr_plain());
    screen_put_text(15, 11, "Enter the number below. It will be sent out", attr_plain());
    screen_put_text(15, 12, "exactly as entered, after the dialing prefix.", attr_plain());
    screen_put_char(15, 15, 16, attr_bold());
    char text[kManualMax + 1];
    copy_bounded(text, state.manual, sizeof text);
    KeyCode last = Key::none;
    // Exit mode 1 keeps the text however the field is left; only Enter dials it.
    line_edit(17, 15, kManualMax, text, kManualMax, attr_bold(), 1, &last);
    popup_close(box);
    cursor_show(0);
    copy_bounded(state.manual, trim_blanks(text), sizeof state.manual);
    if (last != Key::enter || state.manual[0] == '\0')
        return Next::stay_reset_bar;
    last_dial_list_clear();
    dial_with(saved, nullptr, 0, state.manual);
    return Next::leave;
}

Next do_redial(Popup *&saved)
{
    if (last_dial_list.count <= 0) {
        message_flash("No previous dialing list.", kFlashMs);
        return Next::stay;
    }
    static int list[kDialEntriesMax];
    int count = last_dial_list.count;
    memcpy(list, last_dial_list.indices, sizeof(int) * static_cast<size_t>(count));
    return dial_with(saved, list, count, nullptr) ? Next::leave : Next::stay;
}

void do_add()
{
    if (dialdir.count >= kDialEntriesMax)
        return;
    dialdir_grow(dialdir.count + 1);
    state.cursor = dialdir.count - 1;
    state.top = dialdir.count > kListRows ? dialdir.count - kListRows : 0;
    draw();
    entry_edit(state.cursor);
}

void do_clear()
{
    char question[32];
    snprintf(question, sizeof question, "Clear entry %d?", state.cursor + 1);
    if (ask_yes_no(question, 0) != 1)
        return;
    dialentry_blank(dialdir.entries[static_cast<size_t>(state.cursor)]);
    dialdir_save();
    dialdir_save_report();
}

void do_insert()
{
    if (dialdir.count >= kDialEntriesMax)
        return;
    dialdir_grow(dialdir.count + 1);
    for (int i = dialdir.count - 1; i > state.cursor; --i) {
        dialdir.entries[static_cast<size_t>(i)] = dialdir.entries[static_cast<size_t>(i - 1)];
        dialdir.marked[i] = dialdir.marked[i - 1];
    }
    dialentry_blank(dialdir.entries[static_cast<size_t>(state.cursor)]);
    dialdir.marked[state.cursor] = false;
    dialdir_save();
    dialdir_save_report();
}

void do_delete()
{
    if (dialdir.count <= 1)
        return;
    char question[32];
    snprintf(question, sizeof question, "Delete entry %d?", state.cursor + 1);
    if (ask_yes_no(question, 0) != 1)
        return;
    for (int i = state.cursor; i < dialdir.count - 1; ++i) {
        dialdir.entries[static_cast<size_t>(i)] = dialdir.entries[static_cast<size_t>(i + 1)];
        dialdir.marked[i] = dialdir.marked[i + 1];
    }
    dialdir.marked[dialdir.count - 1] = false;
    dialdir.entries.pop_back();
    --dialdir.count;
    if (state.cursor >= dialdir.count)
        state.cursor = dialdir.count - 1;
    dialdir_save();
    dialdir_save_report();
}

// Asks for a file name under the title (the prompt's field holds kFileNameField - 1
// characters); 1 with the full path in path.
int ask_file(const char *title, const char *prompt, const char *initial, std::string &path)
{
    char name[kFileNameField];
    copy_bounded(name, initial, sizeof name);
    if (!prompt_input(title, prompt, name, kFileNameField - 1, 50))
        return 0;
    char *trimmed = trim_blanks(name);
    if (trimmed[0] == '\0')
        return 0;
    path = path_join(program_dir, trimmed);
    return 1;
}

void do_load(bool create)
{
    const char *title = create ? "Create directory" : "Load directory";
    std::string path;
    if (!ask_file(title, "Directory file name:", path_base_name(dialdir.dir_path.c_str()), path))
        return;
    if (!create) {
        if (!file_exists(path.c_str())) {
            message_wait(title, "That file does not exist.");
            return;
        }
        dialdir_load(path.c_str());
    } else {
        if (file_exists(path.c_str())) {
            if (ask_yes_no("File exists. Replace it?", 0) != 1)
                return;
            platform_delete_file(path.c_str());
        }
        dialdir_load(path.c_str());
        dialdir_save();
        dialdir_save_report();
    }
    state.cursor = 0;
    state.top = 0;
}

void do_print()
{
    std::string path;
    if (!ask_file("Print directory", "Write the directory to which file?", "DIALDIR.TXT", path))
        return;
    FileHandle file = file_open(path.c_str(), "wb");
    if (!file)
        return;
    for (int i = 0; i < dialdir.count; ++i) {
        const DialEntry &e = dialdir.entries[static_cast<size_t>(i)];
        if (e.name[0] == '\0' && e.number[0] == '\0')
            continue;
        char format[24];
        entry_line_format(e, format, sizeof format);
        fprintf(file.get(), "%4d  %-25s  %-20s  %s\r\n", i + 1, e.name, e.number, format);
    }
    file.reset();
    message_flash("Directory written.", kFlashMs);
}

void do_import()
{
    const char *title = "Import legacy directory";
    std::string path;
    if (!ask_file(title, "Legacy dialing directory (.FON) to import:", "LEGACY.FON", path))
        return;
    if (!file_exists(path.c_str())) {
        message_wait(title, "That file does not exist.");
        return;
    }
    const char *const modes[] = {"&Add to the end of this directory", "&Replace this directory", "&Cancel"};
    int mode = menu_choose(title, modes, 3, 0, "Add the entries, or replace the directory?");
    if (mode != 0 && mode != 1)
        return;
    int taken = fon_import(path.c_str(), mode == 1);
    if (taken < 0) {
        message_wait(title, "That is not a legacy dialing directory (.FON) file.");
        return;
    }
    char text[kFileNameField + 48];
    snprintf(text, sizeof text, "%d entr%s imported from %s.", taken, taken == 1 ? "y" : "ies", path_base_name(path.c_str()));
    message_wait(title, text);
    if (mode == 1) {
        state.cursor = 0;
        state.top = 0;
    }
}

Next do_other()
{
    const char *const items[] = {"&Insert a blank entry",      "&Delete the entry",        "&Load another directory",
                                 "&Create a new directory",    "&Print directory to a file", "i&Mport a legacy .FON file",
                                 "e&Xit"};
    switch (menu_choose("Directory functions", items, 7, 0, nullptr)) {
    case 0: do_insert(); return Next::stay;
    case 1: do_delete(); return Next::stay_reset_bar;
    case 2: do_load(false); return Next::stay;
    case 3: do_load(true); return Next::stay;
    case 4: do_print(); return Next::stay_reset_bar;
    case 5: do_import(); return Next::stay_reset_bar;
    default: return Next::stay;
    }
}

Next perform(int item, Popup *&saved)
{
    switch (item) {
    case kDial: return do_dial(saved);
    case kList: state.view = state.view == 1 ? 2 : 1; return Next::stay;
    case kToggle: dialdir.marked[state.cursor] = !dialdir.marked[state.cursor]; return Next::stay;
    case kFind: return do_find();
    case kManual: return do_manual(saved);
    case kRedial: return do_redial(saved);
    case kAdd: do_add(); return Next::stay;
    case kEdit: entry_edit(state.cursor); return Next::stay;
    case kClear: do_clear(); return Next::stay;
    case kUnmark: clear_marks(); return Next::stay;
    case kOther: return do_other();
    default: return Next::leave;
    }
}

void go_to_entry(KeyCode digit)
{
    // The digit that opened the prompt is the number's first: typing goes on after it.
    char text[8] = {static_cast<char>(digit), '\0'};
    if (!prompt_input("Go to entry", "Entry number:", text, kEntryNumberMax, 10, false, true))
        return;
    int n = parse_int(text, 0);
    if (n >= 1 && n <= dialdir.count)
        state.cursor = n - 1;
}

void move_cursor(KeyCode key)
{
    int last = dialdir.count - 1;
    switch (key) {
    case Key::up: if (state.cursor > 0) --state.cursor; break;
    case Key::down: if (state.cursor < last) ++state.cursor; break;
    case Key::home: state.cursor = 0; break;
    case Key::end: state.cursor = last; break;
    case Key::pgup: state.cursor = state.cursor > kListRows ? state.cursor - kListRows : 0; break;
    case Key::pgdn: state.cursor = state.cursor + kListRows < last ? state.cursor + kListRows : last; break;
    default: break;
    }
}

}  // namespace

void directory_line_format(char *dest, int size, long baud, char parity, int data, int stop)
{
    snprintf(dest, static_cast<size_t>(size), "%ld %c\xf9%d\xf9%d", baud, parity != '\0' ? parity : '?', data, stop);
}

void directory_screen_reset()
{
    state = ScreenState{0, 0, 1, "", ""};
}

void directory_screen()
{
    if (dialdir.count <= 0)
        dialdir_grow(kDialEntriesMin);
    if (state.cursor >= dialdir.count || state.cursor < 0)
        state.cursor = 0;
    if (state.top >= dialdir.count || state.top < 0)
        state.top = 0;
    Popup *saved = popup_open(0, 0, kScreenColumns, kScreenRows);
    cursor_show(0);
    int selected = kDial;
    for (;;) {
        draw();
        menu_bar_draw(kMenuBarRow, kItemLabels, kItemHelp, kItems, selected);
        KeyCode key = key_wait();
        int item = -1;
        if (key == Key::esc)
            break;
        if (key == Key::left) {
            selected = (selected + kItems - 1) % kItems;
        } else if (key == Key::right) {
            selected = (selected + 1) % kItems;
        } else if (key == ' ') {
            dialdir.marked[state.cursor] = !dialdir.marked[state.cursor];
            if (state.cursor < dialdir.count - 1)
                ++state.cursor;
        } else if (key == Key::enter) {
            item = selected;
        } else if (key >= '0' && key <= '9') {
            go_to_entry(key);
        } else if (key == Key::up || key == Key::down || key == Key::home || key == Key::end || key == Key::pgup ||
                   key == Key::pgdn) {
            move_cursor(key);
        } else {
            item = menu_bar_hotkey(kItemLabels, kItems, key);
        }
        if (item < 0)
            continue;
        selected = item;
        Next next = perform(item, saved);
        if (next == Next::leave)
            break;
        if (next == Next::stay_reset_bar)
            selected = kDial;
        if (dialdir.count > 0 && state.cursor >= dialdir.count)
            state.cursor = dialdir.count - 1;
    }
    popup_close(saved);
    screen_flush();
}
