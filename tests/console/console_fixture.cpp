#include "console_fixture.h"

#include <string>

#include "console/char_width.h"

std::string utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

void TerminalModel::replay(const std::string &bytes)
{
    rows_written.clear();
    cursor_moves = 0;
    clears = 0;
    scrolls = 0;
    modes.clear();
    others.clear();
    size_t i = 0;
    // As xterm lays them out: a wide character in two cells (the second kContinuation), a
    // mark on the cell before, and writing over half of a pair blanks the other half.
    auto set_cells = [&](int at, int width, uint32_t ch) {
        Cell *line = cells[row];
        int last = at + width - 1;
        if (line[at].ch == kContinuation && at > 0)
            line[at - 1] = Cell{' ', line[at - 1].fg, line[at - 1].bg, {}};
        if (last + 1 < columns && line[last + 1].ch == kContinuation)
            line[last + 1] = Cell{' ', line[last + 1].fg, line[last + 1].bg, {}};
        line[at] = Cell{ch, fg, bg, {}};
        if (width == 2)
            line[last] = Cell{kContinuation, fg, bg, {}};
        rows_written.insert(row);
    };
    auto put = [&](uint32_t ch) {
        bool inside = row >= 0 && row < rows && column >= 0 && column < columns;
        int width = char_width(ch);
        if (width == 0) {
            if (inside && column > 0) {
                int at = cells[row][column - 1].ch == kContinuation && column > 1 ? column - 2 : column - 1;
                cells[row][at].marks.push_back(static_cast<char32_t>(ch));
            }
            return;
        }
        if (width == 2) {
            if (!inside || column + 1 >= columns)
                return;  // no room for both halves without a wrap
            set_cells(column, 2, ch);
            column += 2;
            if (column > columns - 1)
                column = columns - 1;
            return;
        }
        if (inside)
            set_cells(column, 1, ch);
        if (column < columns - 1)
            ++column;  // auto-wrap is off: the last column is overwritten
    };
    while (i < bytes.size()) {
        uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t j = i + 2;
            while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E))
                ++j;
            std::string params = bytes.substr(i + 2, j - i - 2);
            char final = j < bytes.size() ? bytes[j] : '?';
            std::vector<int> numbers;
            if (!params.empty() && params[0] != '?') {
                size_t k = 0;
                while (k <= params.size()) {
                    size_t semi = params.find(';', k);
                    std::string part = params.substr(k, semi == std::string::npos ? std::string::npos : semi - k);
                    numbers.push_back(part.empty() ? 0 : std::stoi(part));
                    if (semi == std::string::npos)
                        break;
                    k = semi + 1;
                }
            }
            if (final == 'H') {
                ++cursor_moves;
                row = (numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1;
                column = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
                if (row >= rows)
                    row = rows - 1;
                if (column >= columns)
                    column = columns - 1;
            } else if (final == 'm') {
                for (int n : numbers) {
                    if (n == 0)
                        fg = bg = -1;
                    else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
                        fg = n;
                    else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107))
                        bg = n;
                }
            } else if (final == 'J') {
                ++clears;
                for (int r = 0; r < rows; ++r)
                    for (int k = 0; k < columns; ++k)
                        cells[r][k] = Cell{' ', fg, bg, {}};
            } else if (final == 'r') {
                region_top = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] - 1 : 0;
                region_bottom = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] - 1 : -1;
                row = column = 0;
            } else if (final == 'S') {
                ++scrolls;
                int bottom = region_bottom < 0 || region_bottom >= rows ? rows - 1 : region_bottom;
                int count = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
                for (int r = region_top; r <= bottom; ++r)
                    for (int k = 0; k < columns; ++k)
                        cells[r][k] = r + count <= bottom ? cells[r + count][k] : Cell{' ', fg, bg, {}};
            } else if ((final == 'h' || final == 'l') && !params.empty() && params[0] == '?') {
                modes.push_back(params + final);
            } else {
                others += bytes.substr(i, j - i + 1);
            }
            i = j + 1;
        } else if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == ']') {
            size_t end = bytes.find('\x07', i);
            std::string body = bytes.substr(i + 2, end - i - 2);
            if (body.rfind("0;", 0) == 0)
                title = body.substr(2);
            i = end == std::string::npos ? bytes.size() : end + 1;
        } else if (c < 0x20) {
            others += static_cast<char>(c);
            ++i;
        } else if (c < 0x80) {
            put(c);
            ++i;
        } else {
            int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            uint32_t code = c & (0x7F >> length);
            for (int k = 1; k < length && i + k < bytes.size(); ++k)
                code = (code << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
            put(code);
            i += static_cast<size_t>(length);
        }
    }
}
