#include "ui/setup.h"
#include "ui/status_line.h"

#include <cstdio>
#include <cstring>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "config/setting_table.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "platform/filesystem.h"
#include "modem/modem_send.h"
#include "port/serial_port.h"
#include "ui/device_choice.h"
#include "base/file_messages.h"
#include "term/term_screen.h"

namespace {

constexpr int kMaxPageRows = 40;
constexpr int kPageTop = 1;
constexpr int kPageHeight = 22;
constexpr int kPromptRow = 21;
constexpr int kNumberFieldWidth = 8;
constexpr int kNumberMaxChars = 6;
constexpr int kCharCodeMaxChars = 4;
constexpr int kNoConnectWidth = 22;
constexpr int kNoConnectStep = 23;  // from the first column of one field to the next
constexpr int kNoConnectMaxChars = kNoConnectWidth - 1;

struct PageItem {
    const SettingDesc *desc;
    int letter;
    int y;
    int value_x;
    char label[64];
};

struct PageLayout {
    int group;
    const char *title;
    bool terminal_page;
    int box_x, box_width;
    int text_x;
    int field_end;  // the last column a value field reaches
    PageItem items[kMaxPageRows];
    int count;
};

int attr_text() { return attr_window(); }
int attr_value() { return attr_title(); }

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Labels on the two pages with the longest labels are evened out to one width.
void page_label(const char *label, int width, char *out, size_t size)
{
    copy_bounded(out, label != nullptr ? label : "", size);
    if (width <= 0)
        return;
    int limit = static_cast<int>(size) - 1;
    if (width > limit)
        width = limit;
    int n = static_cast<int>(strlen(out));
    while (n > 0 && (out[n - 1] == '.' || out[n - 1] == ' '))
        out[--n] = '\0';
    if (n < limit)
        out[n++] = ' ';
    while (n < width)
        out[n++] = '.';
    out[n] = '\0';
}

void value_text(const SettingDesc &d, char *out, size_t size)
{
    int32_t value = d.kind == SettingKind::string || d.kind == SettingKind::no_connect ||
                            d.kind == SettingKind::letter || d.kind == SettingKind::separator
                        ? 0
                        : *setting_int(settings, d);
    switch (d.kind) {
    case SettingKind::string:
        copy_bounded(out, setting_text(settings, d), size);
        break;
    case SettingKind::on_off:
        copy_bounded(out, on_off_name(value != 0), size);
        break;
    case SettingKind::number:
    case SettingKind::long_number:
        snprintf(out, size, "%d", static_cast<int>(value));
        break;
    case SettingKind::choice:
        copy_bounded(out, value >= 0 && value < d.choice_count ? d.choices[value] : "?", size);
        break;
    case SettingKind::colour:
        copy_bounded(out, kColourNames[value & 15], size);
        break;
    case SettingKind::char_code:
        if (value == 0)
            copy_bounded(out, "None", size);
        else if (value >= 1 && value <= 31)
            snprintf(out, size, "^%c", static_cast<char>(value + 64));
        else
            snprintf(out, size, "%c", static_cast<char>(value & 0xFF));
        break;
    case SettingKind::letter:
        snprintf(out, size, "%c", *setting_text(settings, d));
        break;
    case SettingKind::no_connect:
    case SettingKind::separator:
        out[0] = '\0';
        break;
    }
}

void layout_page(PageLayout &p, int group, const char *title, int rows, bool terminal_page)
{
    p.group = group;
    p.title = title;
    p.terminal_page = terminal_page;
    p.box_x = terminal_page ? 3 : 1;
    p.box_width = terminal_page ? 74 : 78;
    p.text_x = terminal_page ? 5 : 3;
    p.field_end = terminal_page ? 75 : 77;
    int label_width = terminal_page ? 33 : group == 2 ? 21 : 0;
    p.count = 0;

    size_t table_count = 0;
    const SettingDesc *table = setting_table(&table_count);
    int limit = rows < kMaxPageRows ? rows : kMaxPageRows;
    int y = terminal_page ? 5 : 3;
    int letter = terminal_page ? 'B' : 'A';
    int considered = 0;
    for (size_t r = 0; r < table_count && considered < limit; ++r) {
        const SettingDesc &d = table[r];
        if (d.group != group)
            continue;
        ++considered;
        if (d.kind == SettingKind::separator) {
            ++y;
            continue;
        }
        PageItem &item = p.items[p.count++];
        item.desc = &d;
        item.letter = letter++;
        item.y = y;
        page_label(d.label, label_width, item.label, sizeof item.label);
        item.value_x = p.text_x + 4 + static_cast<int>(strlen(item.label)) + 1;
        y += d.kind == SettingKind::no_connect ? 2 : 1;
    }
}

int field_width(const PageLayout &p, const PageItem &item)
{
    int w = p.field_end - item.value_x + 1;
    return w > 0 ? w : 1;
}

void draw_page(const PageLayout &p)
{
    popup_frame(p.box_x, kPageTop, p.box_width, kPageHeight, p.title);
    if (p.terminal_page) {
        screen_printf(p.text_x, 3, attr_text(), "%c - ", 'A');
        screen_printf(p.text_x + 4, 3, attr_value(), "Port COM%d   Baud %ld   Parity %s   Data bits %d   Stop bits %d",
                      static_cast<int>(settings.port), static_cast<long>(settings.baud),
                      parity_name(settings.parity), static_cast<int>(settings.data),
                      static_cast<int>(settings.stop));
    }
    for (int i = 0; i < p.count; ++i) {
        const PageItem &item = p.items[i];
        screen_printf(p.text_x, item.y, attr_text(), "%c - %s", item.letter, item.label);
        if (item.desc->kind == SettingKind::no_connect) {
            for (int k = 0; k < kNoConnectCount; ++k)
                screen_put_field(item.value_x + (k % 2) * kNoConnectStep, item.y + k / 2,
                                 setting_text(settings, *item.desc, k), kNoConnectWidth, attr_value());
            continue;
        }
        char value[300];
        value_text(*item.desc, value, sizeof value);
        screen_put_field(item.value_x, item.y, value, field_width(p, item), attr_value());
    }
    screen_put_text(p.text_x, kPromptRow, "Change which setting?       (Return or Esc to exit)", attr_text());
}

int clamp_number(int value, int limit)
{
    if (value < 1)
        return 0;
    if (limit > 0 && value > limit)
        return limit;
    return value;
}

int char_code_from_text(const char *text)
{
    if (text[0] == '\0' || equal_nocase(text, "none"))
        return 0;
    if (text[0] == '^' && text[1] != '\0')
        return upper(static_cast<unsigned char>(text[1])) & 0x1F;
    return static_cast<unsigned char>(text[0]);
}

// 1 when the setting was changed.
int edit_item(const PageLayout &p, const PageItem &item)
{
    const SettingDesc &d = *item.desc;
    int x = item.value_x;
    int y = item.y;
    switch (d.kind) {
    case SettingKind::string: {
        char *text = setting_text(settings, d);
        int maximum = d.limit < static_cast<int>(d.field_size) ? d.limit : static_cast<int>(d.field_size) - 1;
        return line_edit(x, y, field_width(p, item), text, maximum, attr_bar()) == 1 ? 1 : 0;
    }
    case SettingKind::on_off: {
        int32_t *value = setting_int(settings, d);
        *value = *value != 0 ? 0 : 1;
        return 1;
    }
    case SettingKind::number: {
        int32_t *value = setting_int(settings, d);
        char text[16];
        snprintf(text, sizeof text, "%d", static_cast<int>(*value));
        if (line_edit(x, y, kNumberFieldWidth, text, kNumberMaxChars, attr_bar()) != 1)
            return 0;
        *value = clamp_number(parse_int(text, *value), d.limit);
        return 1;
    }
    case SettingKind::choice: {
        int32_t *value = setting_int(settings, d);
        int chosen = list_choose(x, y - 1, nullptr, d.choices, d.choice_count, *value);
        if (chosen < 0)
            return 0;
        *value = chosen;
        return 1;
    }
    case SettingKind::colour: {
        int32_t *value = setting_int(settings, d);
        int chosen = list_choose(x, y - 4, "Colour", kColourNames, 16, *value & 15);
        if (chosen < 0)
            return 0;
        *value = chosen;
        return 1;
    }
    case SettingKind::char_code: {
        int32_t *value = setting_int(settings, d);
        char text[16];
        value_text(d, text, sizeof text);
        if (line_edit(x, y, kNumberFieldWidth, text, kCharCodeMaxChars, attr_bar()) != 1)
            return 0;
        *value = char_code_from_text(text);
        return 1;
    }
    case SettingKind::no_connect: {
        int maximum = d.limit < kNoConnectMaxChars ? d.limit : kNoConnectMaxChars;
        int changed = 0;
        for (int k = 0; k < kNoConnectCount; ++k) {
            char *text = setting_text(settings, d, k);
            if (line_edit(x + (k % 2) * kNoConnectStep, y + k / 2, kNoConnectWidth, text, maximum, attr_bar()) != 1)
                break;
            changed = 1;
        }
        return changed;
    }
    case SettingKind::letter:
    case SettingKind::long_number:
    case SettingKind::separator:
        break;
    }
    return 0;
}

// The emulation, the status line and the flow control follow the Terminal options at once.
void apply_terminal_options()
{
    term_set_emulation(session.terminal);
    term_apply_statline();
    port_set_flow(settings.xonxoff, settings.ctsrts, settings.dsrdtr);
}

int group_rows(int group)
{
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    int rows = 0;
    for (size_t r = 0; r < count; ++r)
        if (table[r].group == group)
            ++rows;
    return rows;
}

int run_page(int group, const char *title, bool terminal_page)
{
    return setup_page(group, title, group_rows(group), terminal_page);
}

void make_dir_if_missing(const char *path)
{
    if (path[0] != '\0' && !dir_exists(path))
        platform_make_dir(path);  // a folder that cannot be made is passed over
}

// Reopens the chosen port after a change of port or device; the init string when it opened.
void reopen_port()
{
    comm_apply(1);
    if (port_is_open())
        modem_init();
}

// The eight COM numbers with their devices, then Find devices and the device editor for the
// current COMn. 1 when the port or a device was changed.
int choose_comm_port()
{
    constexpr int kComCount = 8;
    char texts[kComCount + 2][80];
    const char *items[kComCount + 2];
    for (int n = 1; n <= kComCount; ++n) {
        device_choice_item(n, texts[n - 1], sizeof texts[0]);
        items[n - 1] = texts[n - 1];
    }
    int current = settings.port >= 1 && settings.port <= kComCount ? settings.port : 1;
    snprintf(texts[kComCount], sizeof texts[0], "Find devices for COM%d", current);
    snprintf(texts[kComCount + 1], sizeof texts[0], "Edit the device of COM%d", current);
    items[kComCount] = texts[kComCount];
    items[kComCount + 1] = texts[kComCount + 1];
    int chosen = list_choose(30, 6, "Comm port", items, kComCount + 2, current - 1);
    if (chosen == kComCount || chosen == kComCount + 1) {
        settings.port = current;
        int changed = chosen == kComCount ? device_find_and_assign(current) : device_edit(current);
        if (changed)
            reopen_port();
        return changed;
    }
    if (chosen < 0 || chosen + 1 == settings.port)
        return 0;
    settings.port = chosen + 1;
    reopen_port();
    return 1;
}

}  // namespace

int setup_page(int group, const char *title, int rows, bool terminal_page)
{
    PageLayout page{};
    layout_page(page, group, title, rows, terminal_page);
    int changed = 0;
    Popup *box = popup_open(page.box_x, kPageTop, page.box_width, kPageHeight);
    cursor_show(0);
    for (;;) {
        draw_page(page);
        KeyCode key = key_wait();
        if (key == Key::enter || key == Key::esc)
            break;
        if (key < 0 || key >= Key::extended)
            continue;
        key = upper(key);
        if (terminal_page && key == 'A') {
            popup_close(box);
            comm_params_screen();
            changed = 1;
            box = popup_open(page.box_x, kPageTop, page.box_width, kPageHeight);
            cursor_show(0);
            continue;
        }
        const PageItem *item = nullptr;
        for (int i = 0; i < page.count && item == nullptr; ++i)
            if (page.items[i].letter == key)
                item = &page.items[i];
        if (item == nullptr)
            continue;
        if (edit_item(page, *item)) {
            changed = 1;
            console_set_exact_palette(settings.exactcol != 0);
            term_set_ice_colours(settings.icecolor != 0);
            if (terminal_page)
                session_take_setting(item->desc->key);
        }
        cursor_show(0);
        if (terminal_page)
            apply_terminal_options();
    }
    popup_close(box);
    screen_flush();
    return changed;
}

void setup_menu()
{
    static const char *const kItems[] = {
        "Screen and color",    "Terminal options", "General options", "Modem and dialing",
        "Filenames and paths", "Ascii transfers",  "Protocol options", "Comm port setup",
        "Write setup to disk", "Exit",
    };
    enum { screen, terminal, general, modem, paths, ascii, protocol, comm_port, write_setup, leave };
    int changed = 0;
    int selected = 0;
    for (;;) {
        int choice = menu_choose("Configure Kestrova", kItems, 10, selected, "Change which default settings?",
                                 MenuPlacement{.x = 15, .y = 5});
        if (choice < 0 || choice == leave)
            break;
        selected = choice;
        switch (choice) {
        case screen:
            changed |= run_page(3, "Screen and color", false);
            // New colours show everywhere, not only in what is drawn from now on.
            screen_invalidate();
            status_line_update();
            break;
        case terminal:
            changed |= run_page(1, "Terminal options", true);
            break;
        case general:
            changed |= run_page(4, "General options", false);
            break;
        case modem:
            changed |= run_page(2, "Modem and dialing parameter setup", false);
            break;
        case paths:
            changed |= run_page(5, "Filenames and paths", false);
            settings_native_paths();
            make_dir_if_missing(settings.downdir);
            make_dir_if_missing(settings.updir);
            break;
        case ascii:
            changed |= run_page(6, "Ascii transfers", false);
            break;
        case protocol:
            changed |= run_page(7, "Protocol options", false);
            break;
        case comm_port:
            changed |= choose_comm_port();
            break;
        case write_setup:
            if (int code = 0; settings_save(settings_path.c_str(), &code)) {
                message_flash("Setup written to disk.", 900);
                changed = 0;
            } else {
                message_wait("Write setup", write_failure_text(settings_path.c_str(), code).c_str());
            }
            break;
        default:
            break;
        }
    }
    int code = 0;
    if (changed && ask_yes_no("Write changes to disk?", 1) == 1 && !settings_save(settings_path.c_str(), &code))
        message_wait("Write changes", write_failure_text(settings_path.c_str(), code).c_str());
    status_line_update();
}
