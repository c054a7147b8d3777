#include "console/widgets.h"

#include <cstring>
#include <string>

#include "config/settings.h"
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

int line_edit(int x, int y, int width, char *buffer, int maximum, int attr, int exit_mode, KeyCode *last_key,
              bool masked, bool begun)
{
    char work[512];
    copy_bounded(work, buffer != nullptr ? buffer : "", sizeof work);
    int limit = maximum < 0 ? 0 : maximum > 511 ? 511 : maximum;
    if (width < 1)
        width = 1;
    int length = length_of(work);
    int position = length;
    bool first_key = !begun;
    bool insert = true;
    int offset = 0;
    cursor_show(1);

    auto store = [&]() {
        if (buffer != nullptr) {
            int n = length < limit ? length : limit;
            memcpy(buffer, work, static_cast<size_t>(n));
            buffer[n] = '\0';
        }
    };

    for (;;) {
        if (offset > position)
            offset = position;
        if (position - offset > width - 1)
            offset = position - width + 1;
        for (int i = 0; i < width; ++i) {
            int at = offset + i;
            int ch = at < length ? (masked ? '*' : static_cast<uint8_t>(work[at])) : ' ';
            screen_put_char(x + i, y, ch, attr);
        }
        cursor_goto(x + position - offset, y);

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
            store();
            cursor_show(0);
            return 1;
        }
        if (key == Key::esc) {
            if (exit_mode >= 1)
                store();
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
                memmove(work + position, work + position + 1, static_cast<size_t>(length - position));
                --length;
            }
            break;
        case Key::backspace:
            if (position > 0) {
                memmove(work + position - 1, work + position, static_cast<size_t>(length - position + 1));
                --length;
                --position;
            }
            break;
        case Key::ctrl_y:
            work[0] = '\0';
            length = 0;
            position = 0;
            break;
        default:
            if (key >= 32 && key <= 255) {
                if (first_key) {
                    work[0] = '\0';
                    length = 0;
                    position = 0;
                }
                if (!insert && position < length) {
                    work[position++] = static_cast<char>(key);
                } else if (length < limit) {
                    memmove(work + position + 1, work + position, static_cast<size_t>(length - position + 1));
                    work[position++] = static_cast<char>(key);
                    ++length;
                }
                first_key = false;
            }
            continue;  // other keys leave the first-key flag as it was
        }
        first_key = false;
    }
}

int prompt_input(const char *title, const char *prompt, char *buffer, int maximum, int field_width, bool masked,
                 bool begun)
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
    int result = line_edit(x + 4, 14, w - 6, buffer, maximum, attr_title(), 0, nullptr, masked, begun);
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
