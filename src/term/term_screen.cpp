#include "term/term_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "config/session.h"
#include "config/settings.h"
#include "console/char_width.h"

TermScreen term_screen;
ScrollBack scrollback;

namespace {

TermScreen &ts = term_screen;

void fill_row(int row, unsigned char attr)
{
    TermCell *cell = term_row(row);
    for (int c = 0; c < kTermColumns; ++c)
        cell[c] = TermCell{0x20, attr};
}

bool store_exists()
{
    return scrollback.lines != nullptr && scrollback.capacity > 0;
}

bool full_screen(int top, int bottom)
{
    return top == 0 && bottom == ts.rows - 1;
}

// Scrolls rows top..bottom up by n; with `keep`, each line leaving row 0 of the whole
// screen goes to the scroll-back, including the blank ones of a count above the height.
void scroll_region_up(int top, int bottom, int n, bool keep)
{
    if (n <= 0 || top < 0 || bottom >= ts.rows || top > bottom)
        return;
    int height = bottom - top + 1;
    int k = std::min(n, height);
    unsigned char attr = ts.attr;
    if (keep && store_exists() && full_screen(top, bottom)) {
        for (int i = 0; i < k; ++i)
            scrollback_push(term_row(i));
        // Further pushes are all blank rows. Beyond a full ring of them only the write
        // index still moves, so the pushes are cut to one ring plus the remainder.
        if (n > height) {
            int blanks = n - height;
            if (blanks > scrollback.capacity)
                blanks = scrollback.capacity + blanks % scrollback.capacity;
            TermCell blank[kTermColumns];
            for (TermCell &c : blank)
                c = TermCell{0x20, attr};
            for (int i = 0; i < blanks; ++i)
                scrollback_push(blank);
        }
    }
    if (k < height) {
        if (ts.writing && full_screen(top, bottom)) {
            ts.ring = (ts.ring + k) % ts.rows;
        } else {
            for (int r = top; r + k <= bottom; ++r)
                memcpy(term_row(r), term_row(r + k), sizeof(TermCell) * kTermColumns);
        }
    }
    for (int r = bottom - k + 1; r <= bottom; ++r)
        fill_row(r, attr);
}

void home_cursor()
{
    ts.row = 0;
    ts.column = 0;
    ts.pending_wrap = false;
    term_host_cursor_goto(ts.host, 0, 0);
}

void fill_screen_default()
{
    unsigned char attr = term_default_attribute();
    for (int r = 0; r < ts.rows; ++r)
        fill_row(r, attr);
}

}  // namespace

unsigned char term_attribute()
{
    const Rendition &r = ts.rendition;
    int f = (r.fg & 7) + ((r.bold || r.underline) ? 8 : 0);
    int fore;
    int back;
    if (r.reverse) {
        back = f & 7;
        fore = r.bg & 7;
    } else {
        back = r.bg & 7;
        fore = f;
    }
    if (r.blink)
        back |= 8;
    if (r.concealed)
        fore = back & 7;
    return static_cast<unsigned char>(back << 4 | fore);
}

unsigned char term_default_attribute()
{
    return static_cast<unsigned char>((settings.defbg & 7) << 4 | (settings.deffg & 15));
}

void term_rendition_changed()
{
    ts.attr = term_attribute();
}

void term_default_rendition()
{
    ts.rendition = Rendition{};
    ts.rendition.fg = settings.deffg & 7;
    ts.rendition.bold = (settings.deffg & 8) != 0;
    ts.rendition.bg = settings.defbg & 7;
    term_rendition_changed();
}

void scrollback_free()
{
    free(scrollback.lines);
    scrollback = ScrollBack{};
}

void term_init(const TermHost *host)
{
    scrollback_free();
    int capacity = std::clamp(static_cast<int>(settings.scrollback), 0, kScrollBackMaxLines);
    if (capacity > 0) {
        scrollback.lines = static_cast<TermCell *>(calloc(static_cast<size_t>(capacity), sizeof ts.cells[0]));
        scrollback.capacity = scrollback.lines != nullptr ? capacity : 0;
    }

    int emulation = session.terminal;
    ts = TermScreen{};
    if (host != nullptr)
        ts.host = host;
    ts.emulation = (emulation >= 0 && emulation < kEmulationCount) ? emulation : emulation_ansi_bbs;
    ts.cursor_visible = true;
    ts.rows = shadow_screen.rows - (settings.statline != 0 ? 1 : 0);
    term_reset();

    term_default_rendition();
    fill_screen_default();
    home_cursor();
    ts.saved = SavedCursor{0, 0, ts.rendition.fg, ts.rendition.bg, ts.rendition.bold, false, false, false,
                           false, false, false, false};
}

void term_reset()
{
    term_default_rendition();
    ts.pending_wrap = false;
    ts.auto_wrap = true;
    ts.origin_mode = false;
    ts.insert_mode = false;
    ts.cursor_keys_app = false;
    ts.g0_graphics = false;
    ts.g1_graphics = false;
    ts.shift_out = false;
    ts.pc_glyphs = false;
    ts.last_graphic = 0;
    ts.last_graphic_wide = false;
    term_set_ice_colours(settings.icecolor != 0);
    term_parser_ground();
    for (int c = 0; c < kTermColumns; ++c)
        ts.tab_stop[c] = c > 0 && c % 8 == 0;
    term_apply_statline();
}

void term_apply_statline()
{
    int rows = shadow_screen.rows - (settings.statline != 0 ? 1 : 0);
    if (rows != ts.rows) {
        term_settle_rows();
        ts.rows = rows;
        if (ts.row >= rows)
            ts.row = rows - 1;
    }
    ts.top = 0;
    ts.bottom = ts.rows - 1;
    if (settings.statline != 0)
        term_host_status_changed(ts.host);
}

void term_set_ice_colours(bool on)
{
    ts.ice_colours = on;
    term_host_ice_colours(ts.host, on);
}

void term_size(int *columns, int *rows)
{
    *columns = kTermColumns;
    *rows = ts.rows;
}

void term_parser_clear_params()
{
    ts.param_count = 0;
    ts.marker = 0;
    ts.sub_params = 0;
    memset(ts.params, 0, sizeof ts.params);
}

void term_parser_ground()
{
    ts.state = ParseState::ground;
    ts.utf8 = Utf8Decoder{};
    term_parser_clear_params();
}

void term_set_emulation(int emulation)
{
    if (emulation < 0 || emulation >= kEmulationCount)
        emulation = emulation_ansi_bbs;
    ts.emulation = emulation;
    ts.vt52_from_vt102 = false;
    session.terminal = emulation;
    term_parser_ground();
    if (settings.statline != 0)
        term_host_status_changed(ts.host);
}

void term_clear()
{
    term_default_rendition();
    fill_screen_default();
    home_cursor();
}

void term_clear_rows(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, ts.rows - 1);
    for (int r = first; r <= last; ++r)
        fill_row(r, ts.attr);
}

void term_erase_chars(int row, int first_column, int count)
{
    if (row < 0 || row >= ts.rows || count <= 0 || first_column > kTermColumns - 1)
        return;
    first_column = std::max(first_column, 0);
    int end = std::min(kTermColumns, first_column + std::min(count, kTermColumns));
    TermCell *cell = term_row(row);
    term_split_pairs(cell, first_column, end - 1);
    for (int c = first_column; c < end; ++c)
        cell[c] = TermCell{0x20, ts.attr};
}

void term_split_pairs(TermCell *row, int first, int last)
{
    if (first > 0 && first < kTermColumns && cell_is_continuation(row[first].ch))
        row[first - 1].ch = 0x20;
    if (last >= 0 && last + 1 < kTermColumns && cell_is_continuation(row[last + 1].ch))
        row[last + 1].ch = 0x20;
}

void term_mend_row(TermCell *row)
{
    bool wide_before = false;
    for (int c = 0; c < kTermColumns; ++c) {
        uint32_t ch = row[c].ch;
        if (cell_is_continuation(ch)) {
            if (!wide_before)
                row[c].ch = 0x20;
            wide_before = false;
            continue;
        }
        if (wide_before)
            row[c - 1].ch = 0x20;
        wide_before = ch >= 0x1100 && char_width(cell_text_base(ch)) == 2;
    }
    if (wide_before)
        row[kTermColumns - 1].ch = 0x20;
}

void term_scroll_up(int top, int bottom, int n)
{
    scroll_region_up(top, bottom, n, true);
}

void term_delete_lines(int top, int bottom, int n)
{
    scroll_region_up(top, bottom, n, false);
}

void term_scroll_down(int top, int bottom, int n)
{
    if (n <= 0 || top < 0 || bottom >= ts.rows || top > bottom)
        return;
    int height = bottom - top + 1;
    int k = std::min(n, height);
    for (int r = bottom; r - k >= top; --r)
        memcpy(term_row(r), term_row(r - k), sizeof(TermCell) * kTermColumns);
    for (int r = top; r < top + k; ++r)
        fill_row(r, ts.attr);
}

void term_settle_rows()
{
    if (ts.ring == 0)
        return;
    // The rows before the ring's start go to the end, the others up to the top.
    TermCell moved[kTermMaxRows][kTermColumns];
    size_t row_bytes = sizeof moved[0];
    memcpy(moved, ts.cells, row_bytes * static_cast<size_t>(ts.ring));
    memmove(ts.cells, ts.cells[ts.ring], row_bytes * static_cast<size_t>(ts.rows - ts.ring));
    memcpy(ts.cells[ts.rows - ts.ring], moved, row_bytes * static_cast<size_t>(ts.ring));
    ts.ring = 0;
}

void term_set_rows(int n)
{
    term_settle_rows();
    n = std::clamp(n, 2, std::min(shadow_screen.rows, kTermMaxRows));
    int old_rows = ts.rows;
    if (ts.row >= n) {
        int lines = ts.row - n + 1;
        for (int i = 0; i < lines; ++i) {
            if (store_exists() && old_rows > 0)
                scrollback_push(ts.cells[0]);
            memmove(ts.cells[0], ts.cells[1], sizeof ts.cells[0] * (old_rows - 1));
            fill_row(old_rows - 1, ts.attr);
        }
        ts.row = n - 1;
    }
    ts.rows = n;
    ts.top = 0;
    ts.bottom = n - 1;
    term_host_cursor_goto(ts.host, ts.row, ts.column);
}

int term_wanted_screen_rows()
{
    int fitting = console_fitting_rows();
    return settings.tallscreen != 0 || fitting < kScreenRows ? fitting : kScreenRows;
}

int term_fit_window()
{
    term_settle_rows();
    console_take_resize();
    int total = term_wanted_screen_rows();
    if (total == shadow_screen.rows)
        return 0;
    int status = settings.statline != 0 ? 1 : 0;
    int rows = total - status;
    console_set_screen_rows(total);
    // The rows gained (the status line's old one among them) are blank, as a terminal
    // that grows shows them.
    unsigned char blank = term_default_attribute();
    for (int r = ts.rows; r < rows; ++r)
        for (TermCell &cell : ts.cells[r])
            cell = TermCell{0x20, blank};
    term_set_rows(rows);
    if (status != 0)
        term_host_status_changed(ts.host);
    return 1;
}

void scrollback_push(const TermCell *row)
{
    if (!store_exists())
        return;
    memcpy(scrollback.lines + static_cast<size_t>(scrollback.write_index) * kTermColumns, row,
           sizeof(TermCell) * kTermColumns);
    scrollback.write_index = (scrollback.write_index + 1) % scrollback.capacity;
    if (scrollback.count < scrollback.capacity)
        ++scrollback.count;
}

const TermCell *scrollback_line(int age)
{
    if (!store_exists() || age < 0 || age >= scrollback.count)
        return nullptr;
    int slot = (scrollback.write_index - 1 - age + scrollback.capacity) % scrollback.capacity;
    return scrollback.lines + static_cast<size_t>(slot) * kTermColumns;
}

const char *term_emulation_name(int emulation)
{
    if (emulation < 0 || emulation >= kEmulationCount)
        emulation = emulation_ansi_bbs;
    return kEmulationNames[emulation];
}
