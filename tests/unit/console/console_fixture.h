// A pseudo-terminal standing in for the user's terminal, with a reader that collects
// what the console writes, and a small model of a terminal that replays those bytes.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class PtyTerminal {
public:
    PtyTerminal(int columns = 80, int rows = 25);
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal &) = delete;
    PtyTerminal &operator=(const PtyTerminal &) = delete;

    int slave() const { return slave_; }
    int master() const { return master_; }
    void resize(int columns, int rows);
    // Bytes typed on the keyboard.
    void type(const std::string &bytes);
    // Everything the console wrote since the last call: a marker written behind it
    // tells when all of it has come through.
    std::string take_output();

private:
    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::string collected_;
    bool stop_ = false;
};

// Replays cursor positioning, SGR colours, clearing and UTF-8 text onto a grid.
struct TerminalModel {
    struct Cell {
        uint32_t ch = ' ';
        int fg = -1;  // SGR code 30..37 / 90..97, -1 not set
        int bg = -1;  // 40..47 / 100..107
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
