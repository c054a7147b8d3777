#include "ui/hex_view.h"

#include <cstring>

#include "console/shadow_screen.h"
#include "term/hex_dump.h"
#include "term/term_screen.h"
#include "ui/status_line.h"

namespace {

constexpr int kReceivedAttr = 0x07;  // light gray on black, as the terminal's text
constexpr int kSentAttr = 0x0E;      // yellow: what we sent stands out from what came

bool hex_view = false;

}  // namespace

void term_hex_view_set(bool on)
{
    if (hex_view == on)
        return;
    hex_view = on;
    status_line_update();
}

void hex_view_reset()
{
    hex_view = false;
}

bool term_hex_view_on()
{
    return hex_view;
}

void hex_view_line_cells(int index, TermCell *row)
{
    const HexLine *line = hex_dump_line(index);
    char text[kHexLineWidth + 1] = "";
    if (line != nullptr)
        hex_line_format(*line, text);
    uint8_t attr = line != nullptr && line->direction == HexDirection::sent ? kSentAttr : kReceivedAttr;
    size_t length = strlen(text);
    for (size_t c = 0; c < kTermColumns; ++c)
        row[c] = TermCell{static_cast<uint8_t>(c < length ? text[c] : ' '), attr};
}

void hex_view_flush()
{
    if (!hex_view) {
        screen_flush();
        return;
    }
    int rows = term_screen.rows;
    static decltype(shadow_screen.cells) saved;
    memcpy(saved, shadow_screen.cells, sizeof saved[0] * static_cast<size_t>(rows));
    int cursor_column = shadow_screen.cursor_column;
    int cursor_row = shadow_screen.cursor_row;
    int cursor_visible = shadow_screen.cursor_visible;

    int lines = hex_dump_line_count();
    int from = lines > rows ? lines - rows : 0;
    for (int row = 0; row < rows; ++row)
        hex_view_line_cells(from + row, shadow_screen.cells[row]);
    shadow_screen.cursor_visible = 0;
    screen_flush();

    memcpy(shadow_screen.cells, saved, sizeof saved[0] * static_cast<size_t>(rows));
    shadow_screen.cursor_column = cursor_column;
    shadow_screen.cursor_row = cursor_row;
    shadow_screen.cursor_visible = cursor_visible;
}
