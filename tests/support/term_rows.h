// The terminal's own rows as text (term_screen, not the console's shadow screen).
#pragma once

#include <string>

#include "console/cell_text.h"
#include "term/term_screen.h"
#include "term/remote_charset.h"

// n characters of the terminal's row from column from (cut at the right edge), each cell
// as the code page 437 byte nearest its character (without its marks); the right half of a
// wide character as a blank.
inline std::string term_row_text(int row, int from = 0, int n = kTermColumns)
{
    std::string s;
    for (int c = from; c < from + n && c < kTermColumns; ++c) {
        uint32_t ch = term_screen.cells[row][c].ch;
        s += cell_is_continuation(ch) ? ' ' : static_cast<char>(cp437_from_unicode(cell_text_base(ch)));
    }
    return s;
}

// The terminal's whole row without its trailing blanks.
inline std::string trimmed_row(int row)
{
    std::string s = term_row_text(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
