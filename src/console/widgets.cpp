#include "console/widgets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "console/cell_text.h"
#include "console/char_width.h"
#include "console/console_internal.h"
#include "console/draw.h"
#include "base/helpers.h"
#include "platform/clock.h"

namespace {

int length_of(const char *text)
{
    return text != nullptr ? static_cast<int>(strlen(text)) : 0;
}

bool has_text(const char *text)
{
    return text != nullptr && text[0] != '\0';
}

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

int clamp_width(int w)
{
    return w > kScreenColumns ? kScreenColumns : w;
}

// The first shown row keeps the selection in view.
int scroll_to(int top, int selection, int visible)
{
    if (selection < top)
        top = selection;
    if (selection > top + visible - 1)
        top = selection - visible + 1;
    return top < 0 ? 0 : top;
}

int menu_display_length(const char *item)
{
    int n = 0;
    for (const char *p = item; p != nullptr && *p != '\0'; ++p)
        if (*p != '&')
            ++n;
    return n;
}

int menu_hotkey_of(const char *item)
{
    if (item == nullptr)
        return -1;
    const char *amp = strchr(item, '&');
    if (amp != nullptr && amp[1] != '\0')
        return upper(static_cast<uint8_t>(amp[1]));
    for (const char *p = item; *p != '\0'; ++p)
        if (*p != ' ')
            return upper(static_cast<uint8_t>(*p));
    return -1;
}

void draw_menu_item(int x, int y, const char *item, int attr)
{
    for (const char *p = item; p != nullptr && *p != '\0'; ++p)
        if (*p != '&')
            screen_put_char(x++, y, static_cast<uint8_t>(*p), attr);
}

}  // namespace

// ---- message boxes -----------------------------------------------------------------

Popup *message_box_open(const char *title, const char *text_in)
{
    // Long lines are broken between words, never inside one, to fit the box.
    std::string wrapped = word_wrap(text_in != nullptr ? text_in : "", kScreenColumns - 4);
    const char *text = wrapped.c_str();
    int lines = 1;
    int longest = 0;
    int current = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            ++lines;
            current = 0;
        } else if (++current > longest) {
            longest = current;
        }
    }
    int w = longest + 4;
    if (has_text(title) && length_of(title) + 8 > w)
        w = length_of(title) + 8;
    w = clamp_width(w);
    int h = lines + 4;
    int x = (kScreenColumns - w) / 2;
    int y = (20 - lines) / 2;
    Popup *box = popup_open(x, y, w, h);
    popup_frame(x, y, w, h, title);
    const char *line = text;
    for (int i = 0; i < lines; ++i) {
        const char *stop = strchr(line, '\n');
        int n = stop != nullptr ? static_cast<int>(stop - line) : length_of(line);
        for (int k = 0; k < n; ++k)
            screen_put_char(x + 2 + k, y + 2 + i, static_cast<uint8_t>(line[k]), attr_window());
        line = stop != nullptr ? stop + 1 : line + n;
    }
    cursor_show(0);
    screen_flush();
    return box;
}

void message_close(Popup *popup)
{
    popup_close(popup);
    screen_flush();
}

void message_wait(const char *title, const char *text)
{
    Popup *box = message_box_open(title, text);
    key_wait();
    message_close(box);
}

void message_flash(const char *text, int ms)
{
    Popup *box = message_box_open(nullptr, text);
    screen_flush();
    // In slices: a request to end the program does not wait for the message.
    uint32_t start = platform_tick_ms();
    while (!console_end_requested()) {
        uint32_t elapsed = platform_tick_ms() - start;
        if (ms <= 0 || elapsed >= static_cast<uint32_t>(ms))
            break;
        uint32_t left = static_cast<uint32_t>(ms) - elapsed;
        platform_sleep_ms(left < 50u ? left : 50u);
    }
    message_close(box);
}

// ---- Yes / No ----------------------------------------------------------------------

int ask_yes_no(const char *question, int default_yes)
{
    int len = length_of(question);
    int x = len >= 50 ? (67 - len) / 2 : 18;
    Popup *box = popup_open(x, 7, len + 13, 5);
    popup_frame(x, 7, len + 13, 5, nullptr);
    cursor_show(0);
    bool yes = default_yes != 0;
    int result;
    for (;;) {
        if (question != nullptr)
            screen_put_text(x + 2, 9, question, attr_window());
        screen_put_text(x + len + 4, 9, "Yes", yes ? attr_bar() : attr_title());
        screen_put_text(x + len + 7, 9, "  ", attr_window());
        screen_put_text(x + len + 9, 9, "No", yes ? attr_title() : attr_bar());
        KeyCode key = key_wait();
        if (key == 'N' || key == 'n') {
            result = 0;
        } else if (key == 'Y' || key == 'y') {
            result = 1;
        } else if (key == Key::enter) {
            result = yes ? 1 : 0;
        } else if (key == Key::esc) {
            result = -1;
        } else {
            if (key == Key::tab || key == ' ' || key == Key::left || key == Key::right)
                yes = !yes;
            continue;
        }
        break;
    }
    popup_close(box);
    screen_flush();
    return result;
}

// ---- line editor -------------------------------------------------------------------

namespace {

// The editor of a field. A byte field holds code page 437 bytes and takes those keys; a
// text field holds Unicode characters and takes every typed character, each shown in the
// cells it takes (a mark on the character before it).
struct Field {
    std::u32string text;
    bool unicode;
    bool masked;
};

int cells_of(const Field &f, char32_t c)
{
    if (!f.unicode || f.masked)
        return 1;
    int cells = char_width(c);
    return cells < 0 ? 1 : cells;
}

int cells_between(const Field &f, int from, int to)
{
    int cells = 0;
    for (int i = from; i < to; ++i)
        cells += cells_of(f, f.text[static_cast<size_t>(i)]);
    return cells;
}

void draw_field(const Field &f, int x, int y, int width, int offset, int attr)
{
    int column = 0;
    int length = static_cast<int>(f.text.size());
    for (int at = offset; at < length && column < width; ++at) {
        char32_t c = f.text[static_cast<size_t>(at)];
        if (f.masked) {
            screen_put_char(x + column++, y, '*', attr);
            continue;
        }
        if (!f.unicode) {
            screen_put_char(x + column++, y, static_cast<int>(c), attr);
            continue;
        }
        int cells = cells_of(f, c);
        if (cells == 0) {
            if (column > 0) {
                int before = column - 1;
                if (cell_is_continuation(shadow_screen.cells[y][x + before].ch) && before > 0)
                    --before;
                ScreenCell &cell = shadow_screen.cells[y][x + before];
                cell.ch = cell_text_add_mark(cell.ch, c);
            }
            continue;
        }
        if (column + cells > width)
            break;
        screen_put_code(x + column, y, char_width(c) < 0 ? 0xFFFD : c, attr);
        if (cells == 2)
            screen_put_code(x + column + 1, y, kCellContinuation, attr);
        column += cells;
    }
    for (; column < width; ++column)
        screen_put_char(x + column, y, ' ', attr);
}

// The character a key types in the field, or -1.
int32_t typed_char(const Field &f, KeyCode key)
{
    if (key >= 32 && key <= 255)
        return f.unicode ? static_cast<int32_t>(cp437_unicode[key]) : key;
    if (f.unicode && Key::is_unicode(key))
        return static_cast<int32_t>(Key::unicode_of(key));
    return -1;
}

// 1 accepted, 0 cancelled; `keep` says whether the field's text is to be stored.
int edit_field(Field &f, int x, int y, int width, int limit, int attr, int exit_mode, KeyCode *last_key, bool begun,
               bool *keep)
{
    if (width < 1)
        width = 1;
    int length = static_cast<int>(f.text.size());
    int position = length;
    bool first_key = !begun;
    bool insert = true;
    int offset = 0;
    cursor_show(1);

    for (;;) {
        if (offset > position)
            offset = position;
        while (offset < position && cells_between(f, offset, position) > width - 1)
            ++offset;
        draw_field(f, x, y, width, offset, attr);
        cursor_goto(x + cells_between(f, offset, position), y);

        // Pasted text fills the field; what no longer fits stays queued for the next reader.
        bool full = length >= limit && (insert || position >= length);
        KeyCode key = full ? key_wait() : key_wait_text();
        if (last_key != nullptr)
            *last_key = key;

        bool accepts = key == Key::enter;
        if (exit_mode >= 1 && (key == Key::up || key == Key::down || key == Key::pgup || key == Key::pgdn ||
                               key == Key::tab || key == Key::shift_tab))
            accepts = true;
        if (exit_mode >= 2 && ((key >= Key::f1 && key <= Key::f10) || key == Key::f11 || key == Key::f12))
            accepts = true;
        if (accepts) {
            *keep = true;
            cursor_show(0);
            return 1;
        }
        if (key == Key::esc) {
            *keep = exit_mode >= 1;
            cursor_show(0);
            return 0;
        }

        switch (key) {
        case Key::home: position = 0; break;
        case Key::end: position = length; break;
        case Key::left: if (position > 0) --position; break;
        case Key::right: if (position < length) ++position; break;
        case Key::insert: insert = !insert; break;
        case Key::del:
            if (position < length) {
                f.text.erase(static_cast<size_t>(position), 1);
                --length;
            }
            break;
        case Key::backspace:
            if (position > 0) {
                f.text.erase(static_cast<size_t>(position - 1), 1);
                --length;
                --position;
            }
            break;
        case Key::ctrl_y:
            f.text.clear();
            length = 0;
            position = 0;
            break;
        default: {
            int32_t c = typed_char(f, key);
            if (c >= 0) {
                if (first_key) {
                    f.text.clear();
                    length = 0;
                    position = 0;
                }
                if (!insert && position < length) {
                    f.text[static_cast<size_t>(position++)] = static_cast<char32_t>(c);
                } else if (length < limit) {
                    f.text.insert(static_cast<size_t>(position++), 1, static_cast<char32_t>(c));
                    ++length;
                }
                first_key = false;
            }
            continue;  // other keys leave the first-key flag as it was
        }
        }
        first_key = false;
    }
}

}  // namespace

int line_edit(int x, int y, int width, char *buffer, int maximum, int attr, int exit_mode, KeyCode *last_key,
              bool masked, bool begun)
{
    int limit = maximum < 0 ? 0 : maximum > 511 ? 511 : maximum;
    Field f{{}, false, masked};
    for (const char *p = buffer != nullptr ? buffer : ""; *p != '\0' && f.text.size() < 511; ++p)
        f.text += static_cast<char32_t>(static_cast<uint8_t>(*p));
    bool keep = false;
    int result = edit_field(f, x, y, width, limit, attr, exit_mode, last_key, begun, &keep);
    if (keep && buffer != nullptr) {
        size_t n = std::min(f.text.size(), static_cast<size_t>(limit));
        for (size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<char>(f.text[i]);
        buffer[n] = '\0';
    }
    return result;
}

int line_edit_text(int x, int y, int width, std::u32string &text, int maximum, int attr)
{
    int limit = maximum < 0 ? 0 : maximum;
    Field f{text.substr(0, static_cast<size_t>(limit)), true, false};
    bool keep = false;
    int result = edit_field(f, x, y, width, limit, attr, 0, nullptr, false, &keep);
    if (keep)
        text = f.text;
    return result;
}

namespace {

// The prompt's box and its prompt; the field's column and row; the box to close.
Popup *open_prompt(const char *title, const char *prompt, int field_width, int *field_x, int *field_w)
{
    int w = length_of(prompt) + 4;
    if (field_width + 6 > w)
        w = field_width + 6;
    if (has_text(title) && length_of(title) + 10 > w)
        w = length_of(title) + 10;
    w = clamp_width(w);
    int x = (kScreenColumns - w) / 2;
    Popup *box = popup_open(x, 10, w, 6);
    popup_frame(x, 10, w, 6, title);
    if (prompt != nullptr)
        screen_put_text(x + 2, 12, prompt, attr_window());
    screen_put_char(x + 2, 14, 0x10, attr_title());
    *field_x = x + 4;
    *field_w = w - 6;
    return box;
}

}  // namespace

int prompt_input(const char *title, const char *prompt, char *buffer, int maximum, int field_width, bool masked,
                 bool begun)
{
    int field_x = 0;
    int field_w = 0;
    Popup *box = open_prompt(title, prompt, field_width, &field_x, &field_w);
    int result = line_edit(field_x, 14, field_w, buffer, maximum, attr_title(), 0, nullptr, masked, begun);
    popup_close(box);
    screen_flush();
    return result;
}

int prompt_input_text(const char *title, const char *prompt, std::u32string &text, int maximum, int field_width)
{
    int field_x = 0;
    int field_w = 0;
    Popup *box = open_prompt(title, prompt, field_width, &field_x, &field_w);
    int result = line_edit_text(field_x, 14, field_w, text, maximum, attr_title());
    popup_close(box);
    screen_flush();
    return result;
}

// ---- menus -------------------------------------------------------------------------

int menu_choose(const char *title, const char *const *items, int count, int start, const char *prompt,
                const MenuPlacement &placement)
{
    if (items == nullptr || count <= 0)
        return -1;
    int p = prompt != nullptr ? 1 : 0;
    int longest = 0;
    for (int i = 0; i < count; ++i)
        if (menu_display_length(items[i]) > longest)
            longest = menu_display_length(items[i]);
    int w = longest + 8;
    if (p && length_of(prompt) > w)
        w = length_of(prompt);
    w += 4;
    if (has_text(title) && w < length_of(title) + 10)
        w = length_of(title) + 10;
    if (placement.width > 0)
        w = placement.width;
    w = clamp_width(w);
    int inner = count + 2 + 2 * p;
    if (inner > 22)
        inner = 22;
    int h = inner + 2;
    int visible = h - 4 - 2 * p;
    int x = (kScreenColumns - w) / 2;
    int y = (22 - inner) / 2;
    if (placement.x >= 0 && placement.x + w <= kScreenColumns && placement.y + h <= console_page_rows()) {
        x = placement.x;
        y = placement.y;
    }
    if (y < 0)
        y = 0;
    int text_column = placement.text_offset > 0 ? x + placement.text_offset : x + 7;
    int prompt_column = placement.text_offset > 0 ? x + placement.text_offset : x + 2;

    Popup *box = popup_open(x, y, w, h);
    popup_frame(x, y, w, h, title);
    if (p)
        screen_put_text(prompt_column, y + 2, prompt, attr_window());
    int first_row = y + 2 + 2 * p;
    int selection = start >= 0 && start < count ? start : 0;
    int top = 0;
    cursor_show(0);

    int result;
    for (;;) {
        top = scroll_to(top, selection, visible);
        for (int row = 0; row < visible; ++row) {
            int index = top + row;
            int attr = index == selection ? attr_bar() : attr_window();
            screen_fill(x + 1, first_row + row, w - 2, 1, ' ', attr);
            if (index < count)
                draw_menu_item(text_column, first_row + row, items[index], attr);
        }
        KeyCode key = key_wait();
        if (key == Key::enter) {
            result = selection;
            break;
        }
        if (key == Key::esc) {
            result = -1;
            break;
        }
        if (key == Key::up) {
            selection = selection > 0 ? selection - 1 : count - 1;
        } else if (key == Key::down) {
            selection = selection < count - 1 ? selection + 1 : 0;
        } else if (key == Key::home || key == Key::pgup) {
            selection = 0;
        } else if (key == Key::end || key == Key::pgdn) {
            selection = count - 1;
        } else if (key >= 33 && key <= 255) {
            int wanted = upper(key);
            int match = -1;
            for (int step = 1; step <= count && match < 0; ++step) {
                int index = (selection + step) % count;
                if (menu_hotkey_of(items[index]) == wanted)
                    match = index;
            }
            if (match < 0)
                continue;
            selection = match;
            int same = 0;
            for (int i = 0; i < count; ++i)
                if (menu_hotkey_of(items[i]) == wanted)
                    ++same;
            if (same == 1) {
                result = match;
                break;
            }
        }
    }
    popup_close(box);
    screen_flush();
    return result;
}

int list_choose(int x, int y, const char *title, const char *const *items, int count, int start)
{
    if (items == nullptr || count <= 0)
        return -1;
    int w = 0;
    for (int i = 0; i < count; ++i)
        if (length_of(items[i]) + 6 > w)
            w = length_of(items[i]) + 6;
    if (has_text(title) && length_of(title) + 8 > w)
        w = length_of(title) + 8;
    w = clamp_width(w);
    int page = console_page_rows();
    int visible = count < page - 4 ? count : page - 4;
    int h = visible + 4;
    if (x + w > kScreenColumns)
        x = kScreenColumns - w;
    if (x < 0)
        x = 0;
    if (y + h > page)
        y = page - h;
    if (y < 0)
        y = 0;

    Popup *box = popup_open(x, y, w, h);
    popup_frame(x, y, w, h, title);
    cursor_show(0);
    int selection = start >= 0 && start < count ? start : 0;
    int top = 0;
    int result;
    for (;;) {
        top = scroll_to(top, selection, visible);
        for (int row = 0; row < visible; ++row) {
            int index = top + row;
            int attr = index == selection ? attr_bar() : attr_window();
            screen_fill(x + 1, y + 2 + row, w - 2, 1, ' ', attr);
            if (index < count)
                screen_put_text(x + 3, y + 2 + row, items[index], attr);
        }
        KeyCode key = key_wait();
        if (key == Key::enter) {
            result = selection;
            break;
        }
        if (key == Key::esc) {
            result = -1;
            break;
        }
        if (key == Key::up) {
            selection = selection > 0 ? selection - 1 : count - 1;
        } else if (key == Key::down) {
            selection = selection < count - 1 ? selection + 1 : 0;
        } else if (key == Key::home) {
            selection = 0;
        } else if (key == Key::end) {
            selection = count - 1;
        } else if (key >= 33 && key <= 255) {
            for (int step = 1; step <= count; ++step) {
                int index = (selection + step) % count;
                if (items[index] != nullptr && upper(static_cast<uint8_t>(items[index][0])) == upper(key)) {
                    selection = index;
                    break;
                }
            }
        }
    }
    popup_close(box);
    screen_flush();
    return result;
}

// ---- menu bar ----------------------------------------------------------------------

void menu_bar_draw(int row, const char *const *items, const char *const *descriptions, int count, int selected)
{
    screen_fill(0, row, kScreenColumns, 1, ' ', attr_window());
    int column = 0;
    for (int i = 0; i < count && items != nullptr; ++i) {
        if (items[i] == nullptr)
            continue;
        screen_put_text(column, row, items[i], i == selected ? attr_bar() : attr_window());
        column += length_of(items[i]) + 2;
    }
    if (descriptions != nullptr) {
        screen_fill(0, row + 1, kScreenColumns, 1, ' ', attr_window());
        if (selected >= 0 && selected < count && descriptions[selected] != nullptr)
            screen_put_text(0, row + 1, descriptions[selected], attr_window());
    }
}

int menu_bar_hotkey(const char *const *items, int count, KeyCode key)
{
    if (key < 33 || key > 255 || items == nullptr)
        return -1;
    int wanted = upper(key);
    for (int i = 0; i < count; ++i) {
        const char *item = items[i];
        if (item == nullptr || item[0] == '\0')
            continue;
        int hot = -1;
        for (const char *p = item + 1; *p != '\0'; ++p) {
            if (*p >= 'A' && *p <= 'Z') {
                hot = *p;
                break;
            }
        }
        if (hot < 0)
            hot = upper(static_cast<uint8_t>(item[0]));
        if (hot == wanted)
            return i;
    }
    return -1;
}

void beep()
{
    if (settings.sound)
        console_ring_bell();
}
