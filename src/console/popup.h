// Pop-up windows: a rectangle of the screen saved when opened and put back when closed,
// and the program's one framed box style.
#pragma once

#include "console/shadow_screen.h"

struct Popup {
    int x, y, width, height;  // clamped to the screen
    ScreenCell *saved;        // width * height cells, row by row
    int cursor_column, cursor_row, cursor_visible;
};

// Saves the rectangle and the cursor; nullptr when memory is exhausted.
Popup *popup_open(int x, int y, int width, int height);
// Double-line top and bottom, single-line sides, the title set into the top edge.
void popup_frame(int x, int y, int width, int height, const char *title);
// Restores what popup_open saved and frees the record; nullptr is ignored.
void popup_close(Popup *popup);

// The menu colours from the settings.
int attr_window();  // mback << 4 | mfore: window text and interior
int attr_frame();   // mback << 4 | mbord
int attr_title();   // mback << 4 | mbold: titles and highlighted text
int attr_bar();     // mbar << 4 | msel: the selection bar
