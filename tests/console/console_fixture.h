// A pseudo-terminal standing in for the user's terminal (pty_terminal.h), and a small
// model of a terminal that replays the bytes the console writes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "test_terminal.h"

// Replays cursor positioning, SGR colours, clearing and UTF-8 text onto a grid.
struct TerminalModel {
    // The right half of a wide character.
    static constexpr uint32_t kContinuation = 0xFFFFFFFF;
    struct Cell {
        uint32_t ch = ' ';
        int fg = -1;  // SGR code 30..37 / 90..97, -1 not set
        int bg = -1;  // 40..47 / 100..107
        std::u32string marks;  // combining marks drawn over it
    };
    Cell cells[60][200];
    int columns = 80;
    int rows = 25;
    int row = 0;
    int column = 0;
    int fg = -1;
    int bg = -1;
    std::set<int> rows_written;  // rows that received characters in the last replay
    int cursor_moves = 0;        // CUP sequences in the last replay
    int clears = 0;
    int scrolls = 0;                 // CSI S in the last replay
    int region_top = 0;              // the scroll region, rows counted from 0
    int region_bottom = -1;          // -1: the last row
    std::vector<std::string> modes;  // "?25l", "?1049h" ... in order
    std::string title;
    std::string others;  // sequences the model does not know

    void replay(const std::string &bytes);
};

std::string utf8(uint32_t c);
