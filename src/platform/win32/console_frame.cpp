#include "platform/win32/console_frame.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum State : int { kGround, kEscape, kCsi, kOsc, kOscEscape };

// What the trailing half of a wide character holds: nothing a terminal gives a column.
constexpr wchar_t kTrailingHalf = 0x200B;

// ANSI colour order (red 1, blue 4) back to the PC order of the console's attributes.
constexpr WORD kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void mark(ConsoleFrame &f, int row, int left, int right)
{
    if (row < f.dirty_top)
        f.dirty_top = row;
    if (row > f.dirty_bottom)
        f.dirty_bottom = row;
    if (left < f.dirty_left)
        f.dirty_left = left;
    if (right > f.dirty_right)
        f.dirty_right = right;
}

// The rows from top to bottom (inclusive) move up by count; the rows that come in are blank
// in the colours in force, as a terminal fills them. The band is written again whole at the
// flush: the console then shows exactly the cells kept here.
void scroll_up(ConsoleFrame &f, int top, int bottom, int count)
{
    if (f.active == nullptr || top < 0 || bottom >= f.rows || top > bottom || count <= 0)
        return;
    const int height = bottom - top + 1;
    if (count > height)
        count = height;
    const size_t width = static_cast<size_t>(f.columns);
    CHAR_INFO *band = f.cells.data() + static_cast<size_t>(top) * width;
    CHAR_INFO *end = band + static_cast<size_t>(height) * width;
    CHAR_INFO *incoming = std::copy(band + static_cast<size_t>(count) * width, end, band);
    for (CHAR_INFO *cell = incoming; cell != end; ++cell) {
        cell->Char.UnicodeChar = L' ';
        cell->Attributes = f.attr;
    }
    for (int r = top; r <= bottom; ++r)
        mark(f, r, 0, f.columns - 1);
}

void clear_all(ConsoleFrame &f)
{
    for (CHAR_INFO &cell : f.cells) {
        cell.Char.UnicodeChar = L' ';
        cell.Attributes = f.attr;
    }
    for (int r = 0; r < f.rows; ++r)
        mark(f, r, 0, f.columns - 1);
}

// The cells follow the private buffer's size (the window's, when it was made or resized).
void fit_buffer(ConsoleFrame &f)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (f.buffer == nullptr || !GetConsoleScreenBufferInfo(f.buffer, &info))
        return;
    int columns = info.dwSize.X;
    int rows = info.dwSize.Y;
    if (columns == f.columns && rows == f.rows)
        return;
    f.columns = columns;
    f.rows = rows;
    f.cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), CHAR_INFO{});
    clear_all(f);
}

// Text while the private buffer is not shown (a child program's preface) goes to the
// program's own screen as it stands.
void plain_text(ConsoleFrame &f, wchar_t c)
{
    DWORD put = 0;
    WriteConsoleW(f.output, &c, 1, &put, nullptr);
}

void put_cell(ConsoleFrame &f, wchar_t c, WORD half)
{
    if (f.row >= 0 && f.row < f.rows && f.column >= 0 && f.column < f.columns) {
        CHAR_INFO &cell = f.cells[static_cast<size_t>(f.row) * static_cast<size_t>(f.columns) +
                                  static_cast<size_t>(f.column)];
        cell.Char.UnicodeChar = c;
        cell.Attributes = static_cast<WORD>(f.attr | half);
        mark(f, f.row, f.column, f.column);
    }
    if (f.column < f.columns)
        ++f.column;  // no wrap at the right edge, as ?7l asks
}

// A combining mark has no cell of its own: it is composed with the character before it
// where one precomposed character stands for both (e and U+0301 as U+00E9), else left out.
void join_mark(ConsoleFrame &f, unsigned code)
{
    if (code > 0xFFFF || f.row < 0 || f.row >= f.rows || f.column < 1 || f.column > f.columns)
        return;
    int column = f.column - 1;
    size_t row_start = static_cast<size_t>(f.row) * static_cast<size_t>(f.columns);
    if ((f.cells[row_start + static_cast<size_t>(column)].Attributes & COMMON_LVB_TRAILING_BYTE) != 0 && column > 0)
        --column;
    CHAR_INFO &cell = f.cells[row_start + static_cast<size_t>(column)];
    const wchar_t pair[2] = {cell.Char.UnicodeChar, static_cast<wchar_t>(code)};
    wchar_t composed[4] = {};
    if (NormalizeString(NormalizationC, pair, 2, composed, 4) == 1) {
        cell.Char.UnicodeChar = composed[0];
        mark(f, f.row, column, column);
    }
}

// A character in the cells it takes. A console cell holds one UTF-16 unit: a character
// past it shows as '?' in its cells. The trailing half of a wide character holds a
// zero-width space, so a console that writes every cell to a terminal (Wine's) does not
// draw the character twice.
void put_char(ConsoleFrame &f, unsigned code)
{
    if (f.active == nullptr) {
        if (code <= 0xFFFF)
            plain_text(f, static_cast<wchar_t>(code));
        return;
    }
    int cells = f.char_cells != nullptr ? f.char_cells(code) : 1;
    if (cells == 0) {
        join_mark(f, code);
        return;
    }
    if (code > 0xFFFF) {
        for (int i = 0; i < cells; ++i)
            put_cell(f, i == 0 ? L'?' : L' ', 0);
        return;
    }
    wchar_t c = static_cast<wchar_t>(code);
    if (cells == 1) {
        put_cell(f, c, 0);
        return;
    }
    if (f.column + 1 >= f.columns) {
        put_cell(f, L' ', 0);  // no room for both halves
        return;
    }
    put_cell(f, c, COMMON_LVB_LEADING_BYTE);
    put_cell(f, kTrailingHalf, COMMON_LVB_TRAILING_BYTE);
}

void show_private(ConsoleFrame &f, bool on)
{
    if (on) {
        if (f.buffer == nullptr) {
            f.buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
            if (f.buffer == INVALID_HANDLE_VALUE)
                f.buffer = nullptr;
        }
        if (f.buffer == nullptr)
            return;
        SetConsoleActiveScreenBuffer(f.buffer);
        f.active = f.buffer;
        f.attr = 0x07;
        f.region_top = 0;
        f.region_bottom = -1;
        f.columns = f.rows = 0;
        fit_buffer(f);
    } else if (f.active != nullptr) {
        SetConsoleActiveScreenBuffer(f.output);
        f.active = nullptr;
    }
}

// The region's last row, the buffer's last when none is set or it reaches past the buffer.
int region_bottom(const ConsoleFrame &f)
{
    return f.region_bottom >= 0 && f.region_bottom < f.rows ? f.region_bottom : f.rows - 1;
}

void set_title(const std::string &utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), wide.data(), n);
    SetConsoleTitleW(wide.c_str());
}

// The numbers of a control sequence; missing ones are 0.
int parse_numbers(const std::string &params, int *numbers, int max)
{
    int count = 0;
    const char *p = params.c_str();
    if (*p == '?')
        ++p;
    while (count < max) {
        numbers[count++] = atoi(p);
        const char *semi = strchr(p, ';');
        if (semi == nullptr)
            break;
        p = semi + 1;
    }
    return count;
}

WORD nearest_pc_colour(int r, int g, int b)
{
    static const int kPalette[16][3] = {
        {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
        {170, 85, 0},    {170, 170, 170}, {85, 85, 85},    {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
        {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
    };
    WORD best = 0;
    long best_distance = -1;
    for (WORD i = 0; i < 16; ++i) {
        long dr = r - kPalette[i][0], dg = g - kPalette[i][1], db = b - kPalette[i][2];
        long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void sgr(ConsoleFrame &f, const int *n, int count)
{
    for (int i = 0; i < count; ++i) {
        int v = n[i];
        if ((v == 38 || v == 48) && i + 4 < count && n[i + 1] == 2) {
            // An exact colour: the nearest of the console's sixteen.
            WORD pc = nearest_pc_colour(n[i + 2], n[i + 3], n[i + 4]);
            f.attr = v == 38 ? static_cast<WORD>((f.attr & 0xF0) | pc) : static_cast<WORD>((f.attr & 0x0F) | pc << 4);
            i += 4;
        } else if (v == 5) {
            f.attr = static_cast<WORD>(f.attr | 0x80);  // the console shows a blinking background bright
        } else if (v == 25) {
            continue;
        } else if (v == 0)
            f.attr = 0x07;
        else if (v >= 30 && v <= 37)
            f.attr = static_cast<WORD>((f.attr & 0xF0) | kAnsiToPc[v - 30]);
        else if (v >= 90 && v <= 97)
            f.attr = static_cast<WORD>((f.attr & 0xF0) | 8 | kAnsiToPc[v - 90]);
        else if (v == 39)
            f.attr = static_cast<WORD>((f.attr & 0xF0) | 7);
        else if (v >= 40 && v <= 47)
            f.attr = static_cast<WORD>((f.attr & 0x0F) | kAnsiToPc[v - 40] << 4);
        else if (v >= 100 && v <= 107)
            f.attr = static_cast<WORD>((f.attr & 0x0F) | (8 | kAnsiToPc[v - 100]) << 4);
        else if (v == 49)
            f.attr = static_cast<WORD>(f.attr & 0x0F);
    }
}

void control_sequence(ConsoleFrame &f, char final)
{
    int n[16] = {};
    int count = parse_numbers(f.params, n, 16);
    bool private_mode = !f.params.empty() && f.params[0] == '?';
    switch (final) {
    case 'H':
    case 'f':
        f.row = (n[0] > 0 ? n[0] : 1) - 1;
        f.column = (count > 1 && n[1] > 0 ? n[1] : 1) - 1;
        break;
    case 'C':
        // The flush steps over cells that have not changed; auto-wrap is off, so the
        // cursor stops at the right edge.
        f.column += n[0] > 0 ? n[0] : 1;
        if (f.column > f.columns)
            f.column = f.columns;
        break;
    case 'J':
        if (n[0] == 2 && f.active != nullptr)
            clear_all(f);
        break;
    case 'r':
        // The scroll region; as on a terminal, setting it homes the cursor.
        if (private_mode)
            break;
        f.region_top = n[0] > 0 ? n[0] - 1 : 0;
        f.region_bottom = count > 1 && n[1] > 0 ? n[1] - 1 : -1;
        f.row = 0;
        f.column = 0;
        break;
    case 'S':
        scroll_up(f, f.region_top, region_bottom(f), n[0] > 0 ? n[0] : 1);
        break;
    case 'm':
        sgr(f, n, count);
        break;
    case 'h':
    case 'l':
        if (!private_mode)
            break;
        if (n[0] == 25)
            f.cursor_visible = final == 'h';
        else if (n[0] == 1049)
            show_private(f, final == 'h');
        break;
    case 't':
        if (n[0] == 22 && !f.title_saved) {
            wchar_t title[512] = {};
            GetConsoleTitleW(title, 512);
            f.saved_title = title;
            f.title_saved = true;
        } else if (n[0] == 23 && f.title_saved) {
            SetConsoleTitleW(f.saved_title.c_str());
            f.title_saved = false;
        }
        break;
    default:
        break;
    }
}

void ground_byte(ConsoleFrame &f, unsigned char b)
{
    if (f.utf8_left > 0 && (b & 0xC0) == 0x80) {
        f.utf8 = (f.utf8 << 6) | (b & 0x3F);
        if (--f.utf8_left == 0)
            put_char(f, f.utf8);
        return;
    }
    f.utf8_left = 0;
    if (b >= 0xF0 && b < 0xF8) {
        f.utf8 = b & 0x07;
        f.utf8_left = 3;
    } else if (b >= 0xE0 && b < 0xF0) {
        f.utf8 = b & 0x0F;
        f.utf8_left = 2;
    } else if (b >= 0xC0 && b < 0xE0) {
        f.utf8 = b & 0x1F;
        f.utf8_left = 1;
    } else if (b >= 0x80) {
        put_char(f, '?');
    } else if (b == 0x1B) {
        f.state = kEscape;
    } else if (b == 0x07) {
        MessageBeep(MB_OK);
    } else if (f.active == nullptr) {
        plain_text(f, static_cast<wchar_t>(b));
    } else if (b == '\r') {
        f.column = 0;
    } else if (b == '\n') {
        if (f.row < f.rows - 1)
            ++f.row;
    } else if (b == '\b') {
        if (f.column > 0)
            --f.column;
    } else if (b >= 0x20) {
        put_char(f, b);
    }
}

void flush(ConsoleFrame &f)
{
    if (f.active == nullptr)
        return;
    if (f.dirty_bottom >= f.dirty_top && !f.cells.empty()) {
        SMALL_RECT area{static_cast<SHORT>(f.dirty_left), static_cast<SHORT>(f.dirty_top),
                        static_cast<SHORT>(f.dirty_right), static_cast<SHORT>(f.dirty_bottom)};
        WriteConsoleOutputW(f.active, f.cells.data(), COORD{static_cast<SHORT>(f.columns), static_cast<SHORT>(f.rows)},
                            COORD{area.Left, area.Top}, &area);
    }
    f.dirty_top = 1 << 15;
    f.dirty_bottom = -1;
    f.dirty_left = 1 << 15;
    f.dirty_right = -1;
    CONSOLE_CURSOR_INFO cursor{25, f.cursor_visible ? TRUE : FALSE};
    SetConsoleCursorInfo(f.active, &cursor);
    if (f.cursor_visible) {
        SHORT column = static_cast<SHORT>(f.column < f.columns ? f.column : f.columns - 1);
        SHORT row = static_cast<SHORT>(f.row < f.rows ? f.row : f.rows - 1);
        SetConsoleCursorPosition(f.active, COORD{column, row});
    }
}

}  // namespace

bool console_frame_follow_window(ConsoleFrame &f)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (f.active == nullptr || !GetConsoleScreenBufferInfo(f.active, &info))
        return false;
    const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (width == info.dwSize.X && height == info.dwSize.Y)
        return false;
    // The window first, at the buffer's corner: a buffer may not be smaller than its window.
    SMALL_RECT corner{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
    SetConsoleWindowInfo(f.active, TRUE, &corner);
    SetConsoleScreenBufferSize(f.active, COORD{width, height});
    return true;
}

void console_frame_write(ConsoleFrame &f, const unsigned char *data, size_t size, int (*char_cells)(uint32_t))
{
    f.char_cells = char_cells;
    fit_buffer(f);
    for (size_t i = 0; i < size; ++i) {
        unsigned char b = data[i];
        switch (f.state) {
        case kGround:
            ground_byte(f, b);
            break;
        case kEscape:
            f.params.clear();
            f.osc.clear();
            f.state = b == '[' ? kCsi : b == ']' ? kOsc : kGround;
            break;
        case kCsi:
            if (b >= 0x40 && b <= 0x7E) {
                control_sequence(f, static_cast<char>(b));
                f.state = kGround;
            } else if (f.params.size() < 64) {
                f.params += static_cast<char>(b);
            }
            break;
        case kOsc:
            if (b == 0x07 || b == 0x1B) {
                if (f.osc.size() > 2 && (f.osc[0] == '0' || f.osc[0] == '2') && f.osc[1] == ';')
                    set_title(f.osc.substr(2));
                f.state = b == 0x1B ? kOscEscape : kGround;
            } else if (f.osc.size() < 512) {
                f.osc += static_cast<char>(b);
            }
            break;
        case kOscEscape:
            f.state = kGround;  // the '\' of ST
            break;
        }
    }
    flush(f);
}
