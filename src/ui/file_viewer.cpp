#include "ui/file_viewer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/sauce.h"

namespace {

constexpr int kLineMax = 511;
// A device that never ends (/dev/zero) must not take all memory; a log this long is cut.
constexpr long kReadLimit = 32L * 1024 * 1024;

// Lines without their ends; a line longer than kLineMax characters goes on as the next.
std::vector<std::string> read_lines(FILE *f, long long limit)
{
    std::vector<std::string> lines;
    lines.reserve(4096);
    std::string line;
    auto finish = [&] {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        lines.push_back(line);
        line.clear();
    };
    long long taken = 0;
    if (limit < 0 || limit > kReadLimit)
        limit = kReadLimit;
    auto get = [&] {
        if (taken >= limit)
            return EOF;
        int c = fgetc(f);
        if (c != EOF)
            ++taken;
        return c;
    };
    auto unget = [&](int c) {
        ungetc(c, f);
        --taken;
    };
    for (int c = get(); c != EOF; c = get()) {
        if (c == '\n') {
            finish();
            continue;
        }
        line += static_cast<char>(c);
        if (static_cast<int>(line.size()) == kLineMax) {
            finish();
            // A line end right after a full piece ends that line, not another, empty one.
            int next = get();
            if (next == '\r') {
                int after = get();
                if (after != '\n') {
                    line += '\r';
                    if (after != EOF)
                        unget(after);
                }
            } else if (next != '\n' && next != EOF) {
                unget(next);
            }
        }
    }
    if (!line.empty())
        finish();
    return lines;
}

void draw_line(int row, const std::string &line, int attr)
{
    int column = 0;
    for (char ch : line) {
        if (column >= kScreenColumns)
            break;
        if (ch == '\t') {
            column = (column / 8 + 1) * 8;
            continue;
        }
        screen_put_char(column++, row, static_cast<unsigned char>(ch), attr);
    }
}

// The page's rows: the title line, the text, the key line at the bottom.
int text_rows()
{
    return console_page_rows() - 2;
}

void draw(const char *path, const SauceRecord &sauce, const std::vector<std::string> &lines, int top)
{
    int text_end = 1 + text_rows();
    int status = ((settings.statback << 4) | settings.statfore) & 0xFF;
    int text = ((settings.defbg << 4) | settings.deffg) & 0xFF;
    int count = static_cast<int>(lines.size());
    screen_fill(0, 0, kScreenColumns, 1, ' ', status);
    if (sauce.present && sauce.title[0] != '\0')
        screen_printf(1, 0, status, "Viewing %s - \"%s\"%s%s", path, sauce.title, sauce.author[0] != '\0' ? " by " : "",
                      sauce.author);
    else
        screen_printf(1, 0, status, "Viewing %s", path);
    for (int r = 0; 1 + r < text_end; ++r) {
        screen_fill(0, 1 + r, kScreenColumns, 1, ' ', text);
        if (top + r < count)
            draw_line(1 + r, lines[static_cast<size_t>(top + r)], text);
    }
    screen_fill(0, text_end, kScreenColumns, 1, ' ', status);
    screen_put_char(1, text_end, 24, status);
    screen_put_char(2, text_end, ' ', status);
    screen_put_char(3, text_end, 25, status);
    screen_printf(4, text_end, status, " PgUp PgDn Home End - scroll     Esc - exit        Line %d of %d", top + 1, count);
}

}  // namespace

void view_file(const char *path)
{
    FileHandle f = dir_exists(path) ? nullptr : file_open(path, "rb");
    if (!f) {
        message_wait("View file", "Unable to open that file.");
        return;
    }
    // An art file's SAUCE record is no part of its picture.
    SauceRecord sauce = sauce_read(f.get());
    std::vector<std::string> lines = read_lines(f.get(), sauce.content_size);
    f.reset();

    Popup *saved = popup_open(0, 0, kScreenColumns, console_page_rows());
    cursor_show(0);
    const int page = text_rows();
    int count = static_cast<int>(lines.size());
    int top = 0;
    int last_top = count - page;
    int end_top = std::max(count, page) - page;
    for (;;) {
        draw(path, sauce, lines, top);
        switch (key_wait()) {
        case Key::esc:
            popup_close(saved);
            return;
        case Key::up:
            if (top > 0)
                --top;
            break;
        case Key::down:
            if (top < last_top)
                ++top;
            break;
        case Key::pgup:
            top = std::max(top - page, 0);
            break;
        case Key::pgdn:
            top = std::max(std::min(top + page, last_top), 0);
            break;
        case Key::home:
            top = 0;
            break;
        case Key::end:
            top = end_top;
            break;
        default:
            break;
        }
    }
}
