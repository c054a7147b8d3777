#include "console/popup.h"

#include <cstring>
#include <new>

#include "config/settings.h"
#include "console/draw.h"

Popup *popup_open(int x, int y, int width, int height)
{
    auto *p = new (std::nothrow) Popup{};
    if (p == nullptr)
        return nullptr;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x + width > kScreenColumns)
        width = kScreenColumns - x;
    if (y + height > shadow_screen.rows)
        height = shadow_screen.rows - y;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    *p = Popup{x, y, width, height, nullptr, shadow_screen.cursor_column, shadow_screen.cursor_row,
               shadow_screen.cursor_visible};
    size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (cells > 0) {
        p->saved = new (std::nothrow) ScreenCell[cells];
        if (p->saved == nullptr) {
            delete p;  // callers expect a working pop-up or none
            return nullptr;
        }
        for (int row = 0; row < height; ++row)
            memcpy(p->saved + row * width, &shadow_screen.cells[y + row][x], sizeof(ScreenCell) * width);
    }
    return p;
}

void popup_close(Popup *p)
{
    if (p == nullptr)
        return;
    for (int row = 0; row < p->height && p->saved != nullptr; ++row)
        memcpy(&shadow_screen.cells[p->y + row][p->x], p->saved + row * p->width, sizeof(ScreenCell) * p->width);
    shadow_screen.cursor_column = p->cursor_column;
    shadow_screen.cursor_row = p->cursor_row;
    shadow_screen.cursor_visible = p->cursor_visible;
    delete[] p->saved;
    delete p;
}

void popup_frame(int x, int y, int w, int h, const char *title)
{
    if (w >= 3 && h >= 3)
        screen_fill(x + 1, y + 1, w - 2, h - 2, ' ', attr_window());
    int frame = attr_frame();
    for (int column = x + 1; column <= x + w - 2; ++column) {
        screen_put_char(column, y, 0xCD, frame);
        screen_put_char(column, y + h - 1, 0xCD, frame);
    }
    for (int row = y + 1; row <= y + h - 2; ++row) {
        screen_put_char(x, row, 0xB3, frame);
        screen_put_char(x + w - 1, row, 0xB3, frame);
    }
    screen_put_char(x, y, 0xD5, frame);
    if (x + w <= kScreenColumns)
        screen_put_char(x + w - 1, y, 0xB8, frame);
    if (y + h <= shadow_screen.rows) {
        screen_put_char(x, y + h - 1, 0xD4, frame);
        if (x + w <= kScreenColumns)
            screen_put_char(x + w - 1, y + h - 1, 0xBE, frame);
    }
    if (title != nullptr && title[0] != '\0') {
        int length = static_cast<int>(strlen(title));
        screen_put_char(x + 2, y, 0xB5, frame);
        screen_put_char(x + 3, y, ' ', frame);
        screen_put_text(x + 4, y, title, attr_title());
        screen_put_char(x + 4 + length, y, ' ', frame);
        screen_put_char(x + 5 + length, y, 0xC6, frame);
    }
}

int attr_window()
{
    return ((settings.mback << 4) | settings.mfore) & 0xFF;
}

int attr_frame()
{
    return ((settings.mback << 4) | settings.mbord) & 0xFF;
}

int attr_title()
{
    return ((settings.mback << 4) | settings.mbold) & 0xFF;
}

int attr_bar()
{
    return ((settings.mbar << 4) | settings.msel) & 0xFF;
}
