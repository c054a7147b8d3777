#include "ui/scrollback_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "console/cell_text.h"
#include "console/char_width.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/file_handle.h"
#include "term/hex_dump.h"
#include "term/remote_charset.h"
#include "term/term_screen.h"
#include "ui/hex_view.h"
#include "platform/filesystem.h"

namespace {

// The lines shown above the three rows of keys: 22 on the 80x25 screen, more on a tall one.
constexpr int kKeyRows = 3;
constexpr int kSearchMax = 63;

struct Viewer {
    std::vector<TermCell> rows;  // the terminal's rows as they were at opening
    int history;                 // scroll-back lines before them
    int total;
    int top;
    int bottom;
    int found;  // -1 for none
    int view_rows;
    std::u32string search;
};

const TermCell *line_at(const Viewer &v, int index)
{
    if (index < 0 || index >= v.total)
        return nullptr;
    if (index < v.history)
        return scrollback_line(v.history - 1 - index);
    return &v.rows[static_cast<size_t>(index - v.history) * kTermColumns];
}

void draw(const Viewer &v)
{
    int blank_attr = ((settings.defbg << 4) | settings.deffg) & 0xFF;
    for (int r = 0; r < v.view_rows; ++r) {
        int index = v.top + r;
        const TermCell *line = line_at(v, index);
        if (line == nullptr) {
            screen_fill(0, r, kScreenColumns, 1, ' ', blank_attr);
            continue;
        }
        bool chosen = index == v.found;
        for (int c = 0; c < kScreenColumns; ++c)
            screen_put_code(c, r, line[c].ch, chosen ? attr_bar() : line[c].attr);
    }
    int text = attr_window();
    int key = attr_title();
    const int rule = v.view_rows;
    screen_fill(0, rule, kScreenColumns, kKeyRows, ' ', text);
    screen_hline(0, rule, kScreenColumns, 0xC4, 0xC4, 0xC4, attr_frame());
    screen_put_text(0, rule + 1, "\x18 \x19 PgUp PgDn", key);
    screen_put_text(13, rule + 1, " - scroll", text);
    screen_put_text(27, rule + 1, "Home", key);
    screen_put_text(31, rule + 1, " - beginning", text);
    screen_put_text(48, rule + 1, "End", key);
    screen_put_text(51, rule + 1, " - end", text);
    char where[40];
    int len = snprintf(where, sizeof where, "Line %d of %d", v.top + 1, v.total);
    screen_put_text(79 - len, rule + 1, where, text);
    screen_put_text(0, rule + 2, "F", key);
    screen_put_text(1, rule + 2, " - find text", text);
    screen_put_text(18, rule + 2, "I", key);
    screen_put_text(19, rule + 2, " - screen image", text);
    screen_put_text(39, rule + 2, "W", key);
    screen_put_text(40, rule + 2, " - write to file", text);
    screen_put_text(70, rule + 2, "ESC", key);
    screen_put_text(73, rule + 2, " - exit", text);
}

// Latin letters match in either case, as the search always took them.
char32_t folded(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    return c;
}

// A line's characters as the search reads them: the right half of a wide character and
// the marks over a character left out.
std::u32string line_text(const TermCell *line)
{
    std::u32string text;
    for (int c = 0; c < kTermColumns; ++c) {
        uint32_t ch = line[c].ch;
        if (!cell_is_continuation(ch))
            text += folded(ch == 0 ? U' ' : static_cast<char32_t>(cell_text_base(ch)));
    }
    return text;
}

void search(Viewer &v)
{
    if (!prompt_input_text("Find text", "Search backwards for:", v.search, kSearchMax, 50) || v.search.empty())
        return;
    std::u32string wanted;
    for (char32_t c : v.search)
        if (char_width(c) != 0)  // marks typed with a letter: the cells are searched without theirs
            wanted += folded(c);
    if (wanted.empty())
        return;
    int start = v.found >= 0 ? v.found : std::min(v.top + v.view_rows, v.total);
    for (int i = start - 1; i >= 0; --i) {
        if (line_text(line_at(v, i)).find(wanted) != std::u32string::npos) {
            v.found = i;
            v.top = std::min(std::max(i - v.view_rows / 2, 0), v.bottom);
            return;
        }
    }
    message_flash("Text not found.", 900);
}

void write_lines(const Viewer &v, int first, int end)
{
    FileHandle f = FileHandle(platform_fopen_private(settings.image, "ab"));
    if (!f)
        return;
    for (int i = first; i < end; ++i) {
        const TermCell *line = line_at(v, i);
        int last = kTermColumns - 1;
        while (last >= 0 && (line[last].ch == ' ' || line[last].ch == 0))
            --last;
        for (int c = 0; c <= last; ++c) {
            unsigned char bytes[kCellMaxBytes];
            fwrite(bytes, 1, remote_encode_cell(session.charset, line[c].ch, bytes), f.get());
        }
        fputs("\r\n", f.get());
    }
    bool ok = ferror(f.get()) == 0;
    ok = file_close(f) && ok;
    message_flash(ok ? "Written to the screen image file." : "Unable to write the screen image file.", 900);
}

}  // namespace

void scrollback_view()
{
    Viewer v{};
    if (term_hex_view_on()) {
        // The hex view's own history: every line the dump holds, searched and written alike.
        int lines = hex_dump_line_count();
        v.rows.resize(static_cast<size_t>(lines) * kTermColumns);
        for (int i = 0; i < lines; ++i)
            hex_view_line_cells(i, &v.rows[static_cast<size_t>(i) * kTermColumns]);
        v.history = 0;
        v.total = lines;
    } else {
        int rows = std::clamp(term_screen.rows, 0, kTermMaxRows);
        v.rows.assign(term_screen.cells[0], term_screen.cells[0] + static_cast<size_t>(rows) * kTermColumns);
        v.history = scrollback.lines != nullptr ? scrollback.count : 0;
        v.total = v.history + rows;
    }
    v.view_rows = shadow_screen.rows - kKeyRows;
    v.bottom = std::max(v.total - v.view_rows, 0);
    v.top = v.bottom;
    v.found = -1;

    Popup *saved = popup_open(0, 0, kScreenColumns, shadow_screen.rows);
    cursor_show(0);
    for (;;) {
        draw(v);
        KeyCode key = key_wait();
        switch (key) {
        case Key::esc:
            popup_close(saved);
            screen_flush();
            return;
        case Key::home:
            v.top = 0;
            break;
        case Key::end:
            v.top = v.bottom;
            break;
        case Key::up:
            v.top = std::max(v.top - 1, 0);
            break;
        case Key::down:
            if (v.top < v.bottom)
                ++v.top;
            break;
        case Key::pgup:
            v.top = v.top <= v.view_rows ? 0 : v.top - v.view_rows;
            break;
        case Key::pgdn:
            v.top = std::max(std::min(v.top + v.view_rows, v.bottom), 0);
            break;
        case 'F':
        case 'f':
            search(v);
            break;
        case 'I':
        case 'i':
            write_lines(v, v.top, std::min(v.top + v.view_rows, v.total));
            break;
        case 'W':
        case 'w':
            write_lines(v, 0, v.total);
            break;
        default:
            break;
        }
    }
}
