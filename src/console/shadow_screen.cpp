#include "console/shadow_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cell_text.h"
#include "console/char_width.h"
#include "console/console_internal.h"
#include "console/cp437_fold.h"
#include "console/pc_palette.h"
#include "base/helpers.h"
#include "platform/process_env.h"
#include "platform/signals.h"
#include "platform/terminal.h"

ShadowScreen shadow_screen;
bool resize_pending = false;


namespace {

constexpr int kCells = kScreenMaxRows * kScreenColumns;
// Bracketed paste (?2004) lets the keyboard tell pasted text from typed keys.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?2004h";
constexpr char kLeaveScreen[] = "\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Bytes of one flush; a full screen with a colour change at every cell fits easily.
struct Output {
    char data[65536];
    size_t used;

    void add(const char *text, size_t size)
    {
        if (size > sizeof data - used)
            size = sizeof data - used;
        memcpy(data + used, text, size);
        used += size;
    }
    void add(const char *text) { add(text, strlen(text)); }
    // Decimal without printf: the flush formats up to one number per cell.
    void add_number(int value)
    {
        char digits[12];
        int n = 0;
        unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 && n < 11);
        while (n > 0 && used < sizeof data)
            data[used++] = digits[--n];
    }
    // ESC [ a ; b final (b left out when negative)
    void add_csi(int a, int b, char final)
    {
        add("\x1b[", 2);
        add_number(a);
        if (b >= 0) {
            add(";", 1);
            add_number(b);
        }
        add(&final, 1);
    }
    void add_utf8(char32_t c)
    {
        char piece[4];
        size_t n;
        if (c < 0x80) {
            piece[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            piece[0] = static_cast<char>(0xC0 | (c >> 6));
            piece[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            piece[0] = static_cast<char>(0xE0 | (c >> 12));
            piece[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            piece[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            piece[0] = static_cast<char>(0xF0 | (c >> 18));
            piece[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            piece[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            piece[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        add(piece, n);
    }
};

struct ConsoleState {
    int in_fd = kTerminalIn;
    int out_fd = kTerminalOut;
    KeyIdle idle;
    bool active = false;  // between console_init and console_close
    bool suspended = false;
    bool terminal_lost = false;
    alignas(ScreenCell) uint8_t previous[kCells * sizeof(ScreenCell)] = {};
    bool previous_valid = false;
    bool clear_next = false;  // blank the whole window before the next repaint
    int last_column = -1;
    int last_row = -1;
    int last_visible = -1;
    int last_attr = -1;  // the colours the terminal is drawing in, -1 unknown
    int window_columns = kScreenColumns;
    int window_rows = kScreenRows;
    int left = 0;  // where the screen's first column and row are in a larger window
    int top = 0;
    bool exact_palette = false;
    bool unicode = true;  // the terminal takes UTF-8 beyond code page 437's glyphs
    bool blink_blinks = false;
    bool title_pushed = false;
    char title[128] = {};
    bool exit_hook = false;
};

ConsoleState con;
// Shared by screen_flush and write_title, which both start by setting used to 0, so neither may
// run while the other is still filling it.
Output out;

// PC colour order (blue 1, red 4) to ANSI order (red 1, blue 4).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR parameters of one colour: the terminal's palette entry, or the exact VGA colour
// as 24-bit RGB.
void add_colour(int index, bool fore)
{
    if (con.exact_palette) {
        const Rgb &c = kPcPalette[index & 15];
        out.add(fore ? "38;2;" : "48;2;", 5);
        out.add_number(c.r);
        out.add(";", 1);
        out.add_number(c.g);
        out.add(";", 1);
        out.add_number(c.b);
    } else if (fore) {
        out.add_number((index & 8 ? 90 : 30) + kPcToAnsi[index & 7]);
    } else {
        out.add_number((index & 8 ? 100 : 40) + kPcToAnsi[index & 7]);
    }
}

// The background's intensity bit blinks instead, as a PC's text mode did without iCE colours.
void add_background(int attr)
{
    int b = (attr >> 4) & 0x0F;
    if (!con.blink_blinks) {
        add_colour(b, false);
        return;
    }
    // The low three background bits give the colour and the attribute's top bit the blinking. The
    // 25 is needed in the other case, since blinking would otherwise carry over from the cell
    // before.
    add_colour(b & 7, false);
    out.add(b & 8 ? ";5" : ";25", b & 8 ? 2 : 3);
}

// Sends only the half of the attribute that differs from what the terminal already uses. With the
// terminal's own palette and no blinking, 0x1F to 0x1E is just ESC[93m, and the unknown state to
// 0x07 is ESC[0;37;40m.
void colour_change(int attr)
{
    if (attr == con.last_attr)
        return;
    bool fore = con.last_attr < 0 || (attr & 0x0F) != (con.last_attr & 0x0F);
    bool back = con.last_attr < 0 || (attr & 0xF0) != (con.last_attr & 0xF0);
    // An unknown state: reset bold, underline and the rest too.
    out.add(con.last_attr < 0 ? "\x1b[0;" : "\x1b[");
    if (fore)
        add_colour(attr & 0x0F, true);
    if (fore && back)
        out.add(";", 1);
    if (back)
        add_background(attr);
    out.add("m", 1);
    con.last_attr = attr;
}

// How wide the characters of a frame are, for a terminal whose cells the program draws
// itself: as wide as their cells here.
int console_char_cells(uint32_t code)
{
    int cells = char_width(code);
    return cells < 0 ? 1 : cells;
}

// What the terminal is sent for a character: never a control code, so a cell given a
// control byte shows it as the PC's glyph for that byte, as the screen always drew them.
inline char32_t glyph_of(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) ? cp437_unicode[c] : c;
}

bool wide_char(uint32_t ch)
{
    return ch >= 0x1100 && !cell_is_continuation(ch) && char_width(cell_text_base(ch)) == 2;
}

// A cell as the terminal is to show it, its character field as drawn: a wide character
// whose right half another drawing covered, and a right half without its character, are
// blanks; the right half of a whole pair stays a continuation (drawn with its character).
ScreenCell drawn_cell(const ScreenCell *cells, int column)
{
    ScreenCell cell = cells[column];
    if (cell_is_continuation(cell.ch)) {
        if (column == 0 || !wide_char(cells[column - 1].ch))
            cell.ch = ' ';
    } else if (wide_char(cell.ch)) {
        if (column + 1 >= kScreenColumns || !cell_is_continuation(cells[column + 1].ch))
            cell.ch = ' ';
    }
    return cell;
}

// The bytes of a drawn cell (not a continuation) and the columns they take.
size_t cell_bytes(uint32_t ch, unsigned char bytes[kCellMaxBytes], int *columns)
{
    *columns = 1;
    if (ch < 0x80) {
        char32_t glyph = glyph_of(ch);
        if (glyph >= 0x80)
            return utf8_encode(glyph, bytes);
        bytes[0] = static_cast<unsigned char>(glyph);
        return 1;
    }
    if (wide_char(ch))
        *columns = 2;
    if (!con.unicode) {
        // The nearest code page 437 glyph in one column; a wide character's second is blank.
        size_t n = utf8_encode(glyph_of(cp437_unicode[cp437_from_unicode(cell_text_base(ch))]), bytes);
        if (*columns == 2)
            bytes[n++] = ' ';
        return n;
    }
    if ((ch & kCellCluster) == 0)
        return utf8_encode(glyph_of(ch), bytes);
    uint32_t codes[kCellMaxCodes];
    int count = cell_text_codes(ch, codes);
    size_t n = utf8_encode(glyph_of(codes[0]), bytes);
    for (int i = 1; i < count; ++i)
        n += utf8_encode(codes[i], bytes + n);
    return n;
}

bool cell_same(const ScreenCell &a, const ScreenCell &b)
{
    return a.ch == b.ch && a.attr == b.attr;
}

// One row at the terminal's row. With what the terminal showed before, only the cells
// that changed are written: the cursor steps over unchanged ones (CUF, auto-wrap is off),
// or they are written again when that is shorter and needs no colour change. A wide
// character is written once for its two cells, and again when either half changed.
void write_row(int row, int columns, const ScreenCell *before)
{
    const ScreenCell *cells = shadow_screen.cells[row];
    ScreenCell drawn[kScreenColumns];
    bool changed[kScreenColumns];
    for (int column = 0; column < kScreenColumns; ++column) {
        drawn[column] = drawn_cell(cells, column);
        changed[column] = before == nullptr || !cell_same(drawn[column], drawn_cell(before, column));
    }
    int at = -1;  // the terminal's cursor column on this row, -1 not placed yet
    for (int column = 0; column < columns; ++column) {
        const ScreenCell &cell = drawn[column];
        if (cell_is_continuation(cell.ch))
            continue;  // drawn with its character
        bool pair = column + 1 < kScreenColumns && cell_is_continuation(drawn[column + 1].ch);
        if (!changed[column] && !(pair && changed[column + 1]))
            continue;
        unsigned char bytes[kCellMaxBytes];
        int width = 1;
        size_t size = cell_bytes(cell.ch, bytes, &width);
        if (column + width > columns)
            break;  // a wide character the window cuts
        if (at != column) {
            bool rewrite = at >= 0;
            size_t step_bytes = column - at < 10 ? 4 : 5;  // ESC [ n C
            size_t gap_bytes = 0;
            unsigned char gap[kCellMaxBytes * 2];
            for (int c = at; rewrite && c < column; ++c) {
                int one = 1;
                uint32_t ch = drawn[c].ch;
                bool plain = !cell_is_continuation(ch) && (ch & kCellCluster) == 0;
                size_t n = plain ? cell_bytes(ch, gap, &one) : 0;
                gap_bytes += n;
                rewrite = plain && one == 1 && drawn[c].attr == con.last_attr && gap_bytes <= step_bytes;
            }
            if (rewrite) {
                for (int c = at; c < column; ++c) {
                    int one = 1;
                    out.add(reinterpret_cast<const char *>(gap), cell_bytes(drawn[c].ch, gap, &one));
                }
            } else if (at >= 0) {
                out.add_csi(column - at, -1, 'C');
            } else {
                out.add_csi(con.top + row + 1, con.left + column + 1, 'H');
            }
        }
        colour_change(cell.attr);
        out.add(reinterpret_cast<const char *>(bytes), size);
        at = column + width;
    }
}

void write_now(const char *text, size_t size)
{
    if (size == 0)
        return;
    // A terminal that took only part of a frame (it did not read for a second) shows
    // neither the old screen nor the new one: the next flush repaints all of it.
    int put = platform_terminal_write(con.out_fd, text, size, console_char_cells);
    if (put < static_cast<int>(size) && con.active)
        con.clear_next = true;
}

void write_title()
{
    out.used = 0;
    if (!con.title_pushed) {
        out.add("\x1b[22;0t");  // keeps the user's title so console_close can give it back
        con.title_pushed = true;
    }
    out.add("\x1b]0;");
    for (const char *p = con.title; *p != '\0'; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c >= 0x20 && c != 0x7F)  // nothing in a title may end or start a sequence
            out.add_utf8(cp437_unicode[c]);
    }
    out.add("\x07");
    write_now(out.data, out.used);
}

bool window_too_small()
{
    return con.window_columns < kScreenColumns || con.window_rows < kScreenMinRows;
}

// A tall screen the window no longer holds is cut at the bottom until its height follows.
bool window_cuts_screen()
{
    // The width test is the one in window_too_small, but the height is the screen's own: 60 rows
    // in a 40-row window are cut, though that window is not too small.
    return con.window_columns < kScreenColumns || con.window_rows < shadow_screen.rows;
}

constexpr size_t kRowBytes = kScreenColumns * sizeof(ScreenCell);

bool row_same(const uint8_t *now, int row, const uint8_t *before, int before_row)
{
    return memcmp(now + row * kRowBytes, before + before_row * kRowBytes, kRowBytes) == 0;
}

// How many rows the band first..last moved up since the last flush, when scrolling the
// terminal saves rewriting at least two of them; 0 otherwise.
int band_scrolled(const uint8_t *now, int first, int last)
{
    // The rows already right without scrolling are the bar to beat. Ten different rows that all
    // moved up by one give stayed 0 and, for distance 1, kept 9, so the result is 1. Starting
    // best_kept at stayed + 1 demands a gain of two rows, and the strict comparison prefers the
    // shorter distance on a tie.
    int stayed = 0;
    for (int row = first; row <= last; ++row)
        stayed += row_same(now, row, con.previous, row) ? 1 : 0;
    int best = 0;
    int best_kept = stayed + 1;
    for (int distance = 1; distance <= last - first; ++distance) {
        int kept = 0;
        for (int row = first; row + distance <= last; ++row)
            kept += row_same(now, row, con.previous, row + distance) ? 1 : 0;
        if (kept > best_kept) {
            best = distance;
            best_kept = kept;
        }
    }
    return best;
}

// Scrolls the terminal rows of the band up by distance in a scroll region, and the copy
// of what the terminal shows with them; the rows that come in are blank in the margins'
// colour, as the terminal fills them.
void scroll_band(int first, int last, int distance)
{
    // The rows scrolled in take the current background, so the colour is set to 0x07 first; the
    // blank cells stored below must match it.
    colour_change(0x07);
    // Terminal rows count from 1 and the screen may start lower in the window, hence con.top and
    // the + 1 on both ends. Resetting the region afterwards keeps later scrolling from being
    // confined to the band.
    out.add_csi(con.top + first + 1, con.top + last + 1, 'r');
    out.add_csi(distance, -1, 'S');
    out.add("\x1b[r");
    uint8_t *rows = con.previous + first * kRowBytes;
    memmove(rows, rows + distance * kRowBytes, static_cast<size_t>(last - first + 1 - distance) * kRowBytes);
    for (int row = last - distance + 1; row <= last; ++row) {
        auto *cells = reinterpret_cast<ScreenCell *>(con.previous + row * kRowBytes);
        for (int column = 0; column < kScreenColumns; ++column)
            cells[column] = ScreenCell{' ', 0x07};
    }
}

// A larger window shows the screen in its middle.
void take_window_size(int columns, int rows)
{
    con.window_columns = columns;
    con.window_rows = rows;
    // An odd remainder goes to the right and the bottom: 120x40 around 80x25 gives left 20 and top
    // 7, with eight rows below. A smaller window gives 0, never a negative offset.
    con.left = columns > kScreenColumns ? (columns - kScreenColumns) / 2 : 0;
    con.top = rows > shadow_screen.rows ? (rows - shadow_screen.rows) / 2 : 0;
}

void measure_window()
{
    int columns = 0;
    int rows = 0;
    if (platform_terminal_size(con.out_fd, &columns, &rows))
        take_window_size(columns, rows);
}

// Over what fits of the screen in a window that is too small, in lines as wide as it is.
void add_small_window_notice()
{
    char text[96];
    snprintf(text, sizeof text, "Kestrova needs a window of at least %dx%d; this one is %dx%d", kScreenColumns,
             kScreenMinRows, con.window_columns, con.window_rows);
    int width = con.window_columns > 0 ? con.window_columns : 1;
    int length = static_cast<int>(strlen(text));
    int lines = (length + width - 1) / width;
    int row = con.window_rows > lines ? (con.window_rows - lines) / 2 : 0;
    colour_change(0x4F);
    for (int at = 0; at < length && row < con.window_rows; at += width, ++row) {
        out.add_csi(row + 1, 1, 'H');
        int n = length - at < width ? length - at : width;
        out.add(text + at, static_cast<size_t>(n));
        if (n < width && length > width) {
            for (int pad = n; pad < width; ++pad)
                out.add(" ", 1);
        }
    }
}

// After a window-size signal: the size measured again, and the next flush blanks the
// window and repaints it whole. True when there was one.
bool take_pending_resize()
{
    // Either the signal or a resize_pending set elsewhere is enough, and one repaint answers both.
    if (platform_signal_take_resize())
        resize_pending = true;
    if (!resize_pending)
        return false;
    resize_pending = false;
    measure_window();
    con.previous_valid = false;
    // A terminal keeps no 80x25 buffer behind a resized window: blank it all.
    con.clear_next = true;
    return true;
}

void close_at_exit()
{
    console_close();
}

}  // namespace

void shadow_screen_reset()
{
    for (auto &row : shadow_screen.cells)
        for (auto &cell : row)
            cell = ScreenCell{0x20, 0x07};
    shadow_screen.cursor_column = 0;
    shadow_screen.cursor_row = 0;
    shadow_screen.cursor_visible = 1;
    shadow_screen.rows = kScreenRows;
}

void console_set_screen_rows(int rows)
{
    rows = rows < kScreenMinRows ? kScreenMinRows : rows > kScreenMaxRows ? kScreenMaxRows : rows;
    if (rows == shadow_screen.rows)
        return;
    for (int row = shadow_screen.rows; row < rows; ++row)
        for (auto &cell : shadow_screen.cells[row])
            cell = ScreenCell{0x20, 0x07};
    shadow_screen.rows = rows;
    if (shadow_screen.cursor_row >= rows)
        shadow_screen.cursor_row = rows - 1;
    take_window_size(con.window_columns, con.window_rows);
    con.previous_valid = false;
    con.clear_next = true;
}

int console_fitting_rows()
{
    int rows = con.window_rows;
    return rows < kScreenMinRows ? kScreenRows : rows > kScreenMaxRows ? kScreenMaxRows : rows;
}

int console_page_rows()
{
    return shadow_screen.rows < kScreenRows ? shadow_screen.rows : kScreenRows;
}

int console_take_resize()
{
    if (!con.active || con.suspended)
        return 0;
    return take_pending_resize() ? 1 : 0;
}

void console_use_terminal(int in_fd, int out_fd, KeyIdle idle)
{
    con.in_fd = in_fd;
    con.out_fd = out_fd;
    con.idle = idle;
}

int console_input_fd()
{
    return con.in_fd;
}

KeyIdle console_key_idle()
{
    return con.idle;
}

void console_note_terminal_lost()
{
    // Stays set until console_reset.
    con.terminal_lost = true;
}

int console_end_requested()
{
    return con.terminal_lost || platform_signal_end_requested() ? 1 : 0;
}

int console_init()
{
    if (!platform_terminal_is_tty(con.in_fd) || !platform_terminal_is_tty(con.out_fd))
        return 0;
    platform_signals_install();
    if (!con.exit_hook) {
        con.exit_hook = true;
        atexit(close_at_exit);  // a fatal path through exit() still gives the terminal back
    }
    con.active = true;
    con.suspended = false;
    con.unicode = platform_terminal_unicode() != 0;
    write_now(kEnterScreen, sizeof kEnterScreen - 1);
    shadow_screen_reset();
    console_set_size();
    screen_invalidate();
    con.clear_next = true;
    return 1;
}

int console_set_size()
{
    int columns = 0;
    int rows = 0;
    if (!platform_terminal_size(con.out_fd, &columns, &rows))
        return 0;
    take_window_size(columns, rows);
    return rows;
}

bool console_truecolour_terminal()
{
    std::string value = platform_getenv("COLORTERM");
    return value == "truecolor" || value == "24bit";
}

void console_set_exact_palette(bool wanted)
{
    bool exact = wanted && console_truecolour_terminal();
    if (exact == con.exact_palette)
        return;
    con.exact_palette = exact;
    screen_invalidate();
}

bool console_exact_palette()
{
    return con.exact_palette;
}

void console_set_ice_colours(bool on)
{
    // blink_blinks holds the opposite of on, so differing values mean the setting is already in
    // place.
    if (on != con.blink_blinks)
        return;
    con.blink_blinks = !on;
    screen_invalidate();
}

void console_window_size(int *columns, int *rows)
{
    *columns = con.window_columns;
    *rows = con.window_rows;
}

void console_set_title(const char *text)
{
    // Kept even when nothing is written, so console_resume can send the title after a child
    // program has run.
    copy_bounded(con.title, text != nullptr ? text : "", sizeof con.title);
    if (con.active && !con.suspended)
        write_title();
}

void screen_invalidate()
{
    con.previous_valid = false;
    con.last_column = -1;
    con.last_row = -1;
    con.last_visible = -1;
    con.last_attr = -1;
}

bool console_repaint_due()
{
    return con.active && con.clear_next;
}

void screen_flush()
{
    if (!con.active || con.suspended)
        return;
    take_pending_resize();

    const auto *now = reinterpret_cast<const uint8_t *>(shadow_screen.cells);
    const int rows = shadow_screen.rows;
    const size_t used = static_cast<size_t>(rows) * kRowBytes;
    int first = 0;
    int last = rows - 1;
    bool band = true;
    if (con.previous_valid) {
        if (memcmp(now, con.previous, used) == 0) {
            band = false;
        } else {
            while (row_same(now, first, con.previous, first))
                ++first;
            while (last > first && row_same(now, last, con.previous, last))
                --last;
        }
    }

    out.used = 0;
    if (band || con.clear_next) {
        if (con.last_visible != 0) {
            out.add("\x1b[?25l");  // no cursor dancing across the rows being written
            con.last_visible = 0;
        }
        bool cleared = con.clear_next;
        if (con.clear_next) {
            con.last_attr = -1;
            colour_change(0x07);
            out.add("\x1b[2J");
            con.clear_next = false;
        }
        // Rows the terminal already shows as they are now are not written again.
        bool compare = con.previous_valid && !cleared;
        if (compare && !window_cuts_screen() && last - first >= 2) {
            int distance = band_scrolled(now, first, last);
            if (distance > 0)
                scroll_band(first, last, distance);
        }
        int columns = con.window_columns < kScreenColumns ? con.window_columns : kScreenColumns;
        for (int row = first; row <= last && row < con.window_rows; ++row) {
            if (compare && row_same(now, row, con.previous, row))
                continue;
            const auto *before = compare ? reinterpret_cast<const ScreenCell *>(con.previous + row * kRowBytes) : nullptr;
            write_row(row, columns, before);
        }
        if (window_too_small())
            add_small_window_notice();
        memcpy(con.previous, now, used);
        con.previous_valid = true;
        con.last_column = -1;  // writing moved the terminal's cursor
        con.last_row = -1;
    }

    // A hidden cursor is placed when it is shown again.
    if (shadow_screen.cursor_visible &&
        (shadow_screen.cursor_column != con.last_column || shadow_screen.cursor_row != con.last_row)) {
        out.add_csi(con.top + shadow_screen.cursor_row + 1, con.left + shadow_screen.cursor_column + 1, 'H');
        con.last_column = shadow_screen.cursor_column;
        con.last_row = shadow_screen.cursor_row;
    }
    int visible = shadow_screen.cursor_visible ? 1 : 0;
    if (visible != con.last_visible) {
        out.add(visible ? "\x1b[?25h" : "\x1b[?25l");
        con.last_visible = visible;
    }
    write_now(out.data, out.used);
}

void console_suspend()
{
    if (con.active && !con.suspended)
        write_now(kLeaveScreen, sizeof kLeaveScreen - 1);
    con.suspended = true;
}

void console_resume()
{
    bool was = con.suspended;
    con.suspended = false;
    if (!con.active)
        return;
    // A call with no suspension before it skips the mode switch but still repaints.
    if (was) {
        write_now(kEnterScreen, sizeof kEnterScreen - 1);
        if (con.title[0] != '\0')
            write_title();
    }
    // The child may have changed colours, cursor and contents, and the window may have another
    // size by now, so nothing remembered is relied on: size, rows and colours are all renewed.
    console_set_size();
    screen_invalidate();
    con.clear_next = true;
    screen_flush();
}

void console_write_text(const char *text)
{
    if (text != nullptr && con.out_fd >= 0)
        write_now(text, strlen(text));
}

void console_terminal_fds(int *in_fd, int *out_fd)
{
    *in_fd = con.in_fd;
    *out_fd = con.out_fd;
}

void console_close()
{
    // Makes a second call harmless, such as the one from the exit hook after an ordinary close.
    if (!con.active)
        return;
    if (!con.suspended)
        write_now(kLeaveScreen, sizeof kLeaveScreen - 1);
    // Sent even while suspended, since the leave sequence does not bring the title back.
    if (con.title_pushed)
        write_now("\x1b[23;0t", 7);
    con.active = false;
    con.suspended = false;
    con.title_pushed = false;
}

void console_ring_bell()
{
    if (con.active && !con.suspended)
        write_now("\x07", 1);
}

void console_reset()
{
    // An atexit registration cannot be taken back, so the flag survives; otherwise the next
    // console_init would register close_at_exit a second time.
    bool hook = con.exit_hook;
    con = ConsoleState{};
    con.exit_hook = hook;
    resize_pending = false;
    shadow_screen_reset();
}
