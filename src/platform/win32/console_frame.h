// The console's frames, written as the VT bytes the POSIX terminal takes, put on the
// Windows console with its own calls: the cells of a private 80x25 screen buffer through
// WriteConsoleOutputW (only the rectangle that changed), the cursor, the title and the
// bell. Understood: CUP, ED 2, SGR colours, DECTCEM (?25), the alternate screen (?1049),
// the title push and pop (22/23 t), OSC 0 and 2, BEL, CR, LF, BS and UTF-8 text.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

constexpr int kFrameColumns = 80;
constexpr int kFrameRows = 25;

struct ConsoleFrame {
    HANDLE output = INVALID_HANDLE_VALUE;  // the program's standard output
    HANDLE active = nullptr;               // the private buffer while it is shown
    HANDLE buffer = nullptr;               // the private buffer, made on first use
    CHAR_INFO cells[kFrameRows][kFrameColumns] = {};
    int row = 0;
    int column = 0;
    WORD attr = 0x07;
    bool cursor_visible = true;
    int dirty_top = kFrameRows;  // rows dirty_top..dirty_bottom, columns dirty_left..dirty_right
    int dirty_bottom = -1;
    int dirty_left = kFrameColumns;
    int dirty_right = -1;
    // The parser.
    int state = 0;
    std::string params;
    std::string osc;
    unsigned utf8 = 0;
    int utf8_left = 0;
    std::wstring saved_title;
    bool title_saved = false;
};

void console_frame_write(ConsoleFrame &frame, const unsigned char *data, size_t size);
