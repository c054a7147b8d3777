#include "console/draw.h"

#include <cstdarg>
#include <cstdio>

#include "console/shadow_screen.h"

namespace {

bool on_screen(int x, int y)
{
    return x >= 0 && x < kScreenColumns && y >= 0 && y < shadow_screen.rows;
}

}  // namespace

void screen_put_char(int x, int y, int ch, int attr)
{
    if (!on_screen(x, y))
        return;
    ScreenCell &cell = shadow_screen.cells[y][x];
    cell.ch = cp437_unicode[ch & 0xFF];
    if (attr >= 0)
        cell.attr = static_cast<uint8_t>(attr);
}

void screen_put_code(int x, int y, char32_t code, int attr)
{
    if (!on_screen(x, y))
        return;
    ScreenCell &cell = shadow_screen.cells[y][x];
    cell.ch = code;
    if (attr >= 0)
        cell.attr = static_cast<uint8_t>(attr);
}

void screen_put_text(int x, int y, const char *text, int attr)
{
    if (text == nullptr || y < 0 || y >= shadow_screen.rows)
        return;
    for (int i = 0; text[i] != '\0' && x + i < kScreenColumns; ++i)
        screen_put_char(x + i, y, static_cast<uint8_t>(text[i]), attr);
}

void screen_put_field(int x, int y, const char *text, int width, int attr)
{
    bool ended = text == nullptr;
    for (int i = 0; i < width; ++i) {
        if (!ended && text[i] == '\0')
            ended = true;
        screen_put_char(x + i, y, ended ? ' ' : static_cast<uint8_t>(text[i]), attr);
    }
}

void screen_printf(int x, int y, int attr, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    screen_put_text(x, y, text, attr);
}

void screen_set_attr(int x, int y, int count, int attr)
{
    if (attr < 0)
        return;
    for (int i = 0; i < count; ++i)
        if (on_screen(x + i, y))
            shadow_screen.cells[y][x + i].attr = static_cast<uint8_t>(attr);
}

void screen_hline(int x, int y, int width, int left, int middle, int right, int attr)
{
    if (width <= 0)
        return;
    screen_put_char(x, y, left, attr);
    for (int i = 1; i < width - 1; ++i)
        screen_put_char(x + i, y, middle, attr);
    screen_put_char(x + width - 1, y, right, attr);
}

void screen_fill(int x, int y, int width, int height, int ch, int attr)
{
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            screen_put_char(column, row, ch, attr);
}

void cursor_goto(int x, int y)
{
    shadow_screen.cursor_column = x < 0 ? 0 : x >= kScreenColumns ? kScreenColumns - 1 : x;
    shadow_screen.cursor_row = y < 0 ? 0 : y >= shadow_screen.rows ? shadow_screen.rows - 1 : y;
}

void cursor_show(int visible)
{
    shadow_screen.cursor_visible = visible != 0 ? 1 : 0;
}
