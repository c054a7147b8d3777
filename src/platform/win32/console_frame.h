// The console's frames, written as the VT bytes the POSIX terminal takes, put on the
// Windows console with its own calls: the cells of a private 80x25 screen buffer through
// WriteConsoleOutputW (only the rectangle that changed), the cursor, the title and the
// bell. The buffer has the window's size. Understood: CUP, ED 2, SGR colours, DECTCEM (?25),
// the scroll region (DECSTBM) and scrolling up in it (SU), the alternate screen (?1049),
// the title push and pop (22/23 t), OSC 0 and 2, BEL, CR, LF, BS and UTF-8 text (a wide
// character in two cells marked as its leading and trailing halves, as the console keeps
// them; a combining mark composed with the character before it where it can be).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ConsoleFrame {
    HANDLE output = INVALID_HANDLE_VALUE;  // the program's standard output
    HANDLE active = nullptr;               // the private buffer while it is shown
    HANDLE buffer = nullptr;               // the private buffer, made on first use
    // The private buffer's cells, as large as the window it was made for: the console
    // above centres its 80x25 screen in a larger window, as on a POSIX terminal.
    std::vector<CHAR_INFO> cells;
    int columns = 0;
    int rows = 0;
    int row = 0;
    int column = 0;
    WORD attr = 0x07;
    int region_top = 0;      // the scroll region's rows, from 0; a bottom of -1 is the last row
    int region_bottom = -1;
    bool cursor_visible = true;
    int dirty_top = 1 << 15;  // rows dirty_top..dirty_bottom, columns dirty_left..dirty_right
    int dirty_bottom = -1;
    int dirty_left = 1 << 15;
    int dirty_right = -1;
    // The parser.
    int state = 0;
    std::string params;
    std::string osc;
    unsigned utf8 = 0;
    int utf8_left = 0;
    int (*char_cells)(uint32_t) = nullptr;  // for the write in progress
    std::wstring saved_title;
    bool title_saved = false;
};

// `char_cells`: how many cells each character takes (a wide one two, a combining mark none);
// null: one each.
void console_frame_write(ConsoleFrame &frame, const unsigned char *data, size_t size,
                         int (*char_cells)(uint32_t) = nullptr);
// A window the user resized, larger or smaller, while the private buffer is shown: the
// buffer takes the window's size (no scroll bars, nothing outside what is seen), and true,
// so the screen is centred again. A console that resizes the buffer with its window
// reports that as an input record instead.
bool console_frame_follow_window(ConsoleFrame &frame);
