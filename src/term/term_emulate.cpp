// The parser is data: each state is a short table of byte ranges, each with a handler and
// the state that follows; the escape, control-sequence, VT52 and AVATAR commands are
// sorted tables of (final, operation). The five emulations share every state but the
// ground and escape ones, which each emulation picks for itself.
#include "term/term_emulate.h"
#include "term/term_parser_ops.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "config/session.h"
#include "config/names.h"
#include "config/settings.h"
#include "console/cell_text.h"
#include "console/char_width.h"
#include "console/pc_palette.h"
#include "term/remote_charset.h"
#include "term/term_capture.h"
#include "term/term_screen.h"
#include "term/term_transmit.h"

// Turns bytes from the remote, or made locally, into changes to the cells, cursor and modes held
// in the shared term_screen. term_write and term_write_local hand a buffer to run, which puts text
// straight into cells and sends other bytes through step. There the emulation, state and byte pick
// a row, the next state is stored, and the row's handler runs. Handlers gather parameters, edit
// the screen or send replies. Because the parser state and a half-read UTF-8 character stay in
// term_screen, a sequence may be split between calls. Both writes end by placing the host cursor
// and calling capture_after_write.
const unsigned char line_graphics[32] = {
    0x20, 0x04, 0xB1, 0x09, 0x0C, 0x0D, 0x0A, 0xF8,  // 0x5F..0x66
    0xF1, 0x0A, 0x0B, 0xD9, 0xBF, 0xDA, 0xC0, 0xC5,  // 0x67..0x6E
    0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC3, 0xB4, 0xC1,  // 0x6F..0x76
    0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0xD8, 0x9C, 0xFA,  // 0x77..0x7E
};

namespace {

using namespace term_parser;

// A reference to the one shared screen, not a copy: whatever a handler changes here is what the
// rest of the program sees.
TermScreen &ts = term_screen;

// count_ is one past the last real state, so it can mean "no change" without clashing with a
// state. step tests for it before storing, which keeps it from being used as a table index.
constexpr ParseState kKeep = ParseState::count_;

// Rows are tried from the top and the first range holding the byte wins, so narrow ranges have to
// stand above the wider ones that contain them.
struct Transition {
    unsigned char first;
    unsigned char last;
    // Runs after next has been stored, so a state the handler sets is the one that stays.
    Handler handler;  // may be null; may also choose another state itself
    ParseState next;  // kKeep: stay in the state
};

// Maps the ANSI colour order to the PC one, in which the red and blue bits change places: SGR 31
// reads entry 1 and gets 4, SGR 33 reads entry 3 and gets 6.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ---------------------------------------------------------------- parameters

int param_n()
{
    return (ts.param_count >= 1 && ts.params[0] > 0) ? ts.params[0] : 1;
}

// The first parameter as a selector, where 0 is a value of its own and also the default, as in the
// erase and tab-clear commands.
int param_p1()
{
    return ts.param_count >= 1 ? ts.params[0] : 0;
}

void reply(const char *text)
{
    term_transmit_reply(text);
}

// ---------------------------------------------------------------- cursor

int limit_top()
{
    return ts.origin_mode ? ts.top : 0;
}

int limit_bottom()
{
    return ts.origin_mode ? ts.bottom : ts.rows - 1;
}

// Stops at the limit without scrolling, however large n is. Clearing the pending wrap matters,
// since otherwise the next character would still jump to a new line from the place just moved to.
void cursor_up(int n)
{
    ts.row = std::max(ts.row - n, limit_top());
    ts.pending_wrap = false;
}

void cursor_down(int n)
{
    ts.row = std::min(ts.row + n, limit_bottom());
    ts.pending_wrap = false;
}

void cursor_to_region_start()
{
    ts.column = 0;
    ts.row = limit_top();
    ts.pending_wrap = false;
}

// Fills the one ts.saved slot that both ESC 7 and CSI s use, so the later save replaces the
// earlier. Underline, origin mode and character sets are added by save_cursor alone.
void save_rendition_and_position()
{
    ts.saved.column = ts.column;
    ts.saved.row = ts.row;
    ts.saved.fg = ts.rendition.fg;
    ts.saved.bg = ts.rendition.bg;
    ts.saved.bold = ts.rendition.bold;
    ts.saved.blink = ts.rendition.blink;
    ts.saved.reverse = ts.rendition.reverse;
}

// The saved place is clamped because the screen may have fewer rows now than when it was saved:
// row 40 on a 25-row screen comes back as row 24. The bounds are those of the screen, not of the
// scroll region.
void restore_position()
{
    ts.column = std::clamp(ts.saved.column, 0, kTermColumns - 1);
    ts.row = std::clamp(ts.saved.row, 0, ts.rows - 1);
    ts.pending_wrap = false;
}

// ---------------------------------------------------------------- the ground state's work

void capture_put(unsigned char byte, const unsigned char *raw, size_t raw_length)
{
    if (raw != nullptr)
        capture_stream_bytes(raw, raw_length);
    else
        capture_stream_char(byte);
}

void take_pending_wrap()
{
    if (ts.pending_wrap) {
        ts.pending_wrap = false;
        if (ts.auto_wrap) {
            ts.column = 0;
            term_line_feed();
        }
    }
}

// A character's cell: `code` is what the cell shows, `byte` what the capture file gets when
// `raw` (the bytes received for a decoded character) is null.
inline void put_code(uint32_t code, unsigned char byte, const unsigned char *raw, size_t raw_length)
{
    take_pending_wrap();
    TermCell *row = term_row(ts.row);
    if (ts.insert_mode) {
        memmove(row + ts.column + 1, row + ts.column, sizeof(TermCell) * (kTermColumns - 1 - ts.column));
        row[ts.column] = TermCell{code, ts.attr};
        term_mend_row(row);
    } else {
        term_split_pairs(row, ts.column, ts.column);
        row[ts.column] = TermCell{code, ts.attr};
    }
    if (capture_stream_active)
        capture_put(byte, raw, raw_length);
    ts.last_graphic = code;
    ts.last_graphic_wide = false;
    if (ts.column == kTermColumns - 1)
        ts.pending_wrap = true;
    else
        ++ts.column;
}

// A wide character in two cells, the second a continuation the cursor passes over. At the
// last column it goes to the next line as xterm puts it (the last cell left as it was), or,
// with auto-wrap off, is not shown.
void put_wide(uint32_t code, const unsigned char *raw, size_t raw_length)
{
    take_pending_wrap();
    if (ts.column == kTermColumns - 1) {
        if (!ts.auto_wrap) {
            if (capture_stream_active)
                capture_put('?', raw, raw_length);
            return;
        }
        ts.column = 0;
        term_line_feed();
    }
    TermCell *row = term_row(ts.row);
    if (ts.insert_mode) {
        memmove(row + ts.column + 2, row + ts.column, sizeof(TermCell) * (kTermColumns - 2 - ts.column));
        row[ts.column] = TermCell{code, ts.attr};
        row[ts.column + 1] = TermCell{kCellContinuation, ts.attr};
        term_mend_row(row);
    } else {
        term_split_pairs(row, ts.column, ts.column + 1);
        row[ts.column] = TermCell{code, ts.attr};
        row[ts.column + 1] = TermCell{kCellContinuation, ts.attr};
    }
    if (capture_stream_active)
        capture_put('?', raw, raw_length);
    ts.last_graphic = code;
    ts.last_graphic_wide = true;
    if (ts.column + 2 >= kTermColumns) {
        ts.column = kTermColumns - 1;
        ts.pending_wrap = true;
    } else {
        ts.column += 2;
    }
}

// A combining mark or another zero-width character joins the character before the cursor
// (the one just written at the last column while a wrap is pending); at a line's start
// there is none, and it is dropped as xterm drops it.
void join_mark(uint32_t mark)
{
    int column = ts.pending_wrap ? ts.column : ts.column - 1;
    if (column < 0)
        return;
    TermCell *row = term_row(ts.row);
    if (cell_is_continuation(row[column].ch) && column > 0)
        --column;
    row[column].ch = cell_text_add_mark(row[column].ch, mark);
}

// A code page 437 byte (the line graphics' glyph while they are chosen).
inline void put_char(unsigned char c, const unsigned char *raw = nullptr, size_t raw_length = 0)
{
    bool graphics = ts.shift_out ? ts.g1_graphics : ts.g0_graphics;
    if (graphics && c >= 0x5F && c <= 0x7E)
        c = line_graphics[c - 0x5F];
    put_code(cp437_unicode[c], c, raw, raw_length);
}

void print(unsigned char c)
{
    put_char(c);
}

void control(unsigned char c)
{
    term_control(c);
}

// The ground state's control codes: with SGR 11 in force they are glyphs (the PC's arrows,
// card suits and faces that the ansi terminal type draws that way), all but ESC.
void ground_control(unsigned char c)
{
    if (ts.pc_glyphs)
        put_char(c);
    else
        term_control(c);
}

// ---------------------------------------------------------------- control characters

void answerback(unsigned char)
{
    if (settings.ansback[0] != '\0')
        term_transmit_answerback(settings.ansback);
}

void bell(unsigned char)
{
    term_host_bell(ts.host);
}

void backspace(unsigned char)
{
    ts.pending_wrap = false;
    if (ts.column > 0)
        --ts.column;
    if (session.destbs != 0 && ts.emulation != emulation_vt102) {
        term_split_pairs(term_row(ts.row), ts.column, ts.column);
        term_row(ts.row)[ts.column].ch = 0x20;
    }
}

// Starts one column to the right, so a stop under the cursor isn't found again. With no stop ahead
// the search ends at the last column; from column 79 it begins at 80 and the min brings it back.
void horizontal_tab(unsigned char)
{
    int c = ts.column + 1;
    while (c < kTermColumns - 1 && !ts.tab_stop[c])
        ++c;
    ts.column = std::min(c, kTermColumns - 1);
}

void line_feed(unsigned char)
{
    ts.pending_wrap = false;
    term_line_feed();
}

// The VT emulations take a form feed as a plain move down; the others clear the screen.
void form_feed(unsigned char)
{
    if (ts.emulation == emulation_vt102 || ts.emulation == emulation_vt52)
        term_index();
    else
        term_clear();
}

void carriage_return(unsigned char)
{
    ts.column = 0;
    ts.pending_wrap = false;
    // For hosts that send a bare CR at the end of a line; the added feed also ends the line in a
    // stream capture.
    if (session.addlf != 0)
        term_line_feed();
}

// Selects G1 for the characters that follow, and shift_in goes back to G0. Whether that set draws
// line graphics is decided separately by the designations.
void shift_out(unsigned char)
{
    ts.shift_out = true;
}

void shift_in(unsigned char)
{
    ts.shift_out = false;
}

// Builds the handler array indexed by control code. Codes left null, ESC among them, do nothing in
// term_control; vertical tab shares the line feed's handler.
constexpr std::array<Handler, 32> make_controls()
{
    std::array<Handler, 32> t{};
    t[0x05] = answerback;
    t[0x07] = bell;
    t[0x08] = backspace;
    t[0x09] = horizontal_tab;
    t[0x0A] = line_feed;
    t[0x0B] = line_feed;
    t[0x0C] = form_feed;
    t[0x0D] = carriage_return;
    t[0x0E] = shift_out;
    t[0x0F] = shift_in;
    return t;
}
constexpr std::array<Handler, 32> kControls = make_controls();

// ---------------------------------------------------------------- escape sequences

void save_cursor(unsigned char)
{
    save_rendition_and_position();
    ts.saved.origin_mode = ts.origin_mode;
    ts.saved.underline = ts.rendition.underline;
    ts.saved.g0_graphics = ts.g0_graphics;
    ts.saved.g1_graphics = ts.g1_graphics;
    ts.saved.shift_out = ts.shift_out;
}

void restore_cursor(unsigned char)
{
    ts.origin_mode = ts.saved.origin_mode;
    ts.rendition.underline = ts.saved.underline;
    ts.g0_graphics = ts.saved.g0_graphics;
    ts.g1_graphics = ts.saved.g1_graphics;
    ts.shift_out = ts.saved.shift_out;
    ts.rendition.fg = ts.saved.fg;
    ts.rendition.bg = ts.saved.bg;
    ts.rendition.bold = ts.saved.bold;
    ts.rendition.blink = ts.saved.blink;
    ts.rendition.reverse = ts.saved.reverse;
    // Called once after the rendition fields are all back. Cells are written with ts.attr, not
    // with ts.rendition, so the change has to be announced before more text is put.
    term_rendition_changed();
    restore_position();
}

// ESC D moves down through term_index, so unlike a line feed it adds no line end to a stream
// capture.
void index_down(unsigned char)
{
    ts.pending_wrap = false;
    term_index();
}

void next_line(unsigned char)
{
    ts.pending_wrap = false;
    ts.column = 0;
    term_index();
}

void set_tab_stop(unsigned char)
{
    ts.tab_stop[ts.column] = true;
}

// Mirror image of term_index: at the top margin the region scrolls down. Above the region the
// cursor still climbs, until row 0, where nothing happens.
void reverse_index(unsigned char)
{
    ts.pending_wrap = false;
    if (ts.row == ts.top)
        term_scroll_down(ts.top, ts.bottom, 1);
    else if (ts.row > 0)
        --ts.row;
}

void identify(unsigned char)
{
    reply("\x1b[?6c");
}

void full_reset(unsigned char)
{
    term_reset();
    term_clear();
}

constexpr Command kEscapeCommands[] = {
    {'7', save_cursor}, {'8', restore_cursor}, {'D', index_down}, {'E', next_line},
    {'H', set_tab_stop}, {'M', reverse_index}, {'Z', identify},  {'c', full_reset},
};
// find_command depends on the order of the finals, so a command added in the wrong place stops the
// build instead of being missed at run time.
static_assert(sorted(kEscapeCommands, std::size(kEscapeCommands)));

// An unknown final finds no command and is dropped; step has already put the parser back in the
// ground state.
void escape_dispatch(unsigned char c)
{
    if (Handler h = find_command(kEscapeCommands, c))
        h(c);
}

// ESC ( 0 turns line graphics on for G0; a different designator, such as B, turns them off.
// designate_g1 does the same for G1.
void designate_g0(unsigned char c)
{
    ts.g0_graphics = c == '0';
}

void designate_g1(unsigned char c)
{
    ts.g1_graphics = c == '0';
}

void screen_alignment(unsigned char c)
{
    if (c != '8')
        return;
    for (int r = 0; r < ts.rows; ++r)
        for (TermCell &cell : std::span<TermCell>(term_row(r), kTermColumns))
            cell = TermCell{'E', ts.attr};
}

// ---------------------------------------------------------------- control-sequence parameters

void csi_enter(unsigned char)
{
    term_parser_clear_params();
}

void param_digit(unsigned char c)
{
    // A count of 0 means no parameter was written at all, which CSI M and CSI m test for, so the
    // first digit has to open slot 0 itself.
    if (ts.param_count == 0)
        ts.param_count = 1;
    int &p = ts.params[ts.param_count - 1];
    // Capped after every digit, so a long run of digits can't overflow the int. Digits are the
    // sole source of values, so none is negative.
    p = std::min(p * 10 + (c - '0'), kMaxParamValue);
}

void param_separator(unsigned char)
{
    // A leading separator implies an empty first parameter, so the count goes straight to 2: in
    // CSI ;5H the 5 is the column and the row takes its default. The count stops at kMaxParams,
    // which keeps later digits inside the array.
    if (ts.param_count == 0)
        ts.param_count = 2;
    else if (ts.param_count < kMaxParams)
        ++ts.param_count;
}

// Keeps a private marker, one of < = > ?. Zero means none, and handlers use it to tell CSI ?7h
// from CSI 7h.
void param_marker(unsigned char c)
{
    ts.marker = c;
}

// Bit i of sub_params marks slot i as joined to the one before by a colon. Slot 0 has nothing
// before it, and the upper bound keeps the shift within the mask.
bool is_sub_param(int i)
{
    return i > 0 && i < kMaxParams && (ts.sub_params & (1u << i)) != 0;
}

// A colon joins sub-parameters only inside an extended colour (38:5:n, 48:2::r:g:b);
// anywhere else it abandons the sequence, as it always has.
void param_colon(unsigned char)
{
    // Walks back over slots already joined to find the number that opened the group. At the second
    // colon of 38:5:196 it goes from slot 1 to slot 0, finds 38 and accepts the colon.
    int i = ts.param_count - 1;
    while (is_sub_param(i))
        --i;
    if (ts.marker != 0 || i < 0 || (ts.params[i] != 38 && ts.params[i] != 48)) {
        // The colon's row keeps the state, so leaving the sequence has to be done here. The bytes
        // that follow are then read as ordinary text.
        ts.state = ParseState::ground;
        return;
    }
    if (ts.param_count < kMaxParams) {
        ++ts.param_count;
        ts.sub_params = static_cast<uint16_t>(ts.sub_params | (1u << (ts.param_count - 1)));
    }
}

// ---------------------------------------------------------------- control-sequence finals

void insert_chars(unsigned char)
{
    int k = std::min(param_n(), kTermColumns - ts.column);
    TermCell *row = term_row(ts.row);
    term_split_pairs(row, ts.column, ts.column);
    memmove(row + ts.column + k, row + ts.column, sizeof(TermCell) * (kTermColumns - ts.column - k));
    for (int c = ts.column; c < ts.column + k; ++c)
        row[c] = TermCell{0x20, ts.attr};
    term_mend_row(row);
}

void delete_chars(unsigned char)
{
    int k = std::min(param_n(), kTermColumns - ts.column);
    TermCell *row = term_row(ts.row);
    term_split_pairs(row, ts.column, ts.column + k - 1);
    memmove(row + ts.column, row + ts.column + k, sizeof(TermCell) * (kTermColumns - ts.column - k));
    for (int c = kTermColumns - k; c < kTermColumns; ++c)
        row[c] = TermCell{0x20, ts.attr};
    term_mend_row(row);
}

// REP: the last character drawn, again, as if it had arrived n more times (the wrap rules
// and insert mode as for any character; a wide one takes its two cells each time). At most
// a screenful, so a huge count costs no more than a full screen.
void repeat_last_graphic(unsigned char)
{
    if (ts.last_graphic == 0)
        return;
    uint32_t code = ts.last_graphic;
    bool wide = ts.last_graphic_wide;
    // The capture file gets the character as the remote's set writes it.
    unsigned char bytes[kCellMaxBytes];
    size_t length = remote_encode_cell(session.charset, code, bytes);
    const unsigned char *raw = session.charset == charset_utf8 ? bytes : nullptr;
    int n = std::min(param_n(), kTermColumns * ts.rows);
    for (int i = 0; i < n; ++i) {
        if (wide)
            put_wide(code, raw != nullptr ? raw : bytes, length);
        else
            put_code(code, bytes[0], raw, length);
    }
}

// CHT and CBT: n tab stops forward or back; the last column and the first are stops.
void tab_forward(unsigned char)
{
    for (int n = param_n(); n > 0 && ts.column < kTermColumns - 1; --n) {
        int c = ts.column + 1;
        while (c < kTermColumns - 1 && !ts.tab_stop[c])
            ++c;
        ts.column = c;
    }
    ts.pending_wrap = false;
}

void tab_backward(unsigned char)
{
    for (int n = param_n(); n > 0 && ts.column > 0; --n) {
        int c = ts.column - 1;
        while (c > 0 && !ts.tab_stop[c])
            --c;
        ts.column = c;
    }
    ts.pending_wrap = false;
}

void csi_cursor_up(unsigned char)
{
    cursor_up(param_n());
}

void csi_cursor_down(unsigned char)
{
    cursor_down(param_n());
}

void csi_cursor_right(unsigned char)
{
    ts.column = std::min(ts.column + param_n(), kTermColumns - 1);
    ts.pending_wrap = false;
}

void csi_cursor_left(unsigned char)
{
    ts.column = std::max(ts.column - param_n(), 0);
    ts.pending_wrap = false;
}

// Moves by cursor_down, so it stops at the lower limit instead of scrolling as ESC E does.
void csi_next_line(unsigned char)
{
    cursor_down(param_n());
    ts.column = 0;
}

void csi_previous_line(unsigned char)
{
    cursor_up(param_n());
    ts.column = 0;
}

void column_absolute(unsigned char)
{
    int p = param_p1();
    // Columns arrive counted from 1: 5 becomes 4, 200 is cut to 80 and becomes 79, and 0 or
    // nothing gives the first column.
    ts.column = p <= 0 ? 0 : std::min(p, kTermColumns) - 1;
    ts.pending_wrap = false;
}

// Rows count from the top margin in origin mode: with top at 4, CSI 3;1H gives 3 - 1 + 4 = row 6.
// Values too large stop at the limits, and a missing or zero column means the first.
void cursor_position(unsigned char)
{
    int row = param_n() - 1 + limit_top();
    int column = (ts.param_count >= 2 && ts.params[1] > 0) ? ts.params[1] - 1 : 0;
    ts.row = std::min(row, limit_bottom());
    ts.column = std::min(column, kTermColumns - 1);
    ts.pending_wrap = false;
}

void row_absolute(unsigned char)
{
    ts.row = std::min(param_n() - 1 + limit_top(), limit_bottom());
    ts.pending_wrap = false;
}

void erase_in_display(unsigned char)
{
    int p = param_p1();
    if (p == 0) {
        term_erase_chars(ts.row, ts.column, kTermColumns - ts.column);
        term_clear_rows(ts.row + 1, ts.rows - 1);
    } else if (p == 1) {
        term_clear_rows(0, ts.row - 1);
        term_erase_chars(ts.row, 0, ts.column + 1);
    } else {
        for (int r = 0; r < ts.rows; ++r)
            scrollback_push(term_row(r));
        term_clear_rows(0, ts.rows - 1);
        if (ts.emulation != emulation_vt102) {
            ts.row = 0;
            ts.column = 0;
        }
    }
    ts.pending_wrap = false;
}

void erase_in_line(unsigned char)
{
    int p = param_p1();
    if (p == 0)
        term_erase_chars(ts.row, ts.column, kTermColumns - ts.column);
    else if (p == 1)
        term_erase_chars(ts.row, 0, ts.column + 1);
    else
        term_erase_chars(ts.row, 0, kTermColumns);
}

// Guards line insertion and deletion: outside the margins the range from the cursor row to
// ts.bottom would not be a part of the region.
bool cursor_in_region()
{
    return ts.row >= ts.top && ts.row <= ts.bottom;
}

void insert_lines(unsigned char)
{
    if (cursor_in_region())
        term_scroll_down(ts.row, ts.bottom, param_n());
}

// In ANSI-BBS a CSI M without parameters starts a music string, while CSI 1M still deletes a line.
// The state set here holds because step stored ground before calling the handler.
void delete_lines_or_music(unsigned char)
{
    if (ts.emulation == emulation_ansi_bbs && ts.param_count == 0) {
        ts.state = ParseState::music;
        return;
    }
    if (cursor_in_region())
        term_delete_lines(ts.row, ts.bottom, param_n());
}

void scroll_up(unsigned char)
{
    term_scroll_up(ts.top, ts.bottom, param_n());
}

void scroll_down(unsigned char)
{
    term_scroll_down(ts.top, ts.bottom, param_n());
}

void erase_chars(unsigned char)
{
    term_erase_chars(ts.row, ts.column, param_n());
}

void device_attributes(unsigned char)
{
    // Only the unmarked request is answered, so CSI ?c or CSI >c gets no reply.
    if (ts.marker != 0)
        return;
    reply(ts.emulation == emulation_vt102 ? "\x1b[?6c" : "\x1b[?1;0c");
}

// 0 removes the stop at the cursor and 3 removes them all; other values do nothing.
void tab_clear(unsigned char)
{
    int p = param_p1();
    if (p == 0)
        ts.tab_stop[ts.column] = false;
    else if (p == 3)
        std::fill(std::begin(ts.tab_stop), std::end(ts.tab_stop), false);
}

void clear_for_column_mode()
{
    for (int r = 0; r < ts.rows; ++r)
        scrollback_push(term_row(r));
    ts.top = 0;
    ts.bottom = ts.rows - 1;
    term_clear_rows(0, ts.rows - 1);
    ts.row = 0;
    ts.column = 0;
    ts.pending_wrap = false;
}

// Handles one mode number for both h and l, with on telling them apart. Unmarked sequences reach
// just insert mode and auto-wrap; the rest of the switch needs a marker, and some cases insist on
// ?.
void apply_mode(int mode, bool on)
{
    if (ts.marker == 0) {
        if (mode == 4)
            ts.insert_mode = on;
        else if (mode == 7)
            ts.auto_wrap = on;
        return;
    }
    switch (mode) {
    case 1:
        ts.cursor_keys_app = on;
        break;
    case 2:
        // DECANM: a VT102 becomes a VT52 until ESC <.
        if (ts.marker == '?' && !on && ts.emulation == emulation_vt102) {
            term_set_emulation(emulation_vt52);
            ts.vt52_from_vt102 = true;
        }
        break;
    case 3:
        // DECCOLM: the width stays 80, but the screen is cleared as a VT102 clears it.
        if (ts.marker == '?')
            clear_for_column_mode();
        break;
    case 6:
        ts.origin_mode = on;
        // Homing comes after the flag is stored, because limit_top reads it to choose between row
        // 0 and the top margin.
        cursor_to_region_start();
        break;
    case 7:
        ts.auto_wrap = on;
        break;
    case 33:
        // iCE colours, as the art scene's terminals take it
        if (ts.marker == '?')
            term_set_ice_colours(on);
        break;
    case 25:
        ts.cursor_visible = on;
        term_host_cursor_show(ts.host, on);
        break;
    default:
        break;
    }
}

// One sequence may list several modes, as in CSI ?6;7h, and they are applied from left to right
// under the same marker.
void set_mode(unsigned char)
{
    for (int i = 0; i < ts.param_count; ++i)
        apply_mode(ts.params[i], true);
}

void reset_mode(unsigned char)
{
    for (int i = 0; i < ts.param_count; ++i)
        apply_mode(ts.params[i], false);
}

// Splits a 16-colour PC number into a base colour and an intensity flag: 12 is 4 + 8, so the
// foreground becomes 4 and bold is set, while for a background the 8 sets blink. Below 8 the flag
// is left as it was.
void set_pc_colour(int pc, bool fore)
{
    Rendition &r = ts.rendition;
    if (fore) {
        r.fg = pc & 7;
        if (pc & 8)
            r.bold = true;
    } else {
        r.bg = pc & 7;
        if (pc & 8)
            r.blink = true;
    }
}

void set_true_colour(int red, int green, int blue, bool fore)
{
    // A component out of range leaves the colour unchanged. No lower check is needed, since parsed
    // parameters are not negative.
    if (red > 255 || green > 255 || blue > 255)
        return;
    set_pc_colour(pc_nearest_colour(red, green, blue), fore);
}

// Gives -1 past the end, which no parsed value can be, so callers can tell a missing parameter
// from a written 0.
int param_or_none(int i)
{
    return i < ts.param_count ? ts.params[i] : -1;
}

// 38/48 at parameter i with what follows it (5;n, 2;r;g;b, or their colon forms), taken
// as one unit and shown as the nearest PC colour; returns the parameters it used.
int extended_colour(int i, bool fore)
{
    int kind = param_or_none(i + 1);
    if (is_sub_param(i + 1)) {
        int end = i + 1;
        // Runs to the last slot joined by colons, so the whole group is skipped even when its kind
        // is unknown or it holds extra values.
        while (is_sub_param(end + 1))
            ++end;
        int values = end - (i + 1);  // after the kind
        if (kind == 5 && values >= 1 && ts.params[i + 2] <= 255)
            set_pc_colour(xterm_pc_colour(ts.params[i + 2]), fore);
        else if (kind == 2 && values >= 3) {
            // 48:2::10:20:30 fills slots 48, 2, 0, 10, 20, 30 and has four values after the kind,
            // so red is at i + 3. Without the colour space there are three values and red is at i
            // + 2.
            int first = values >= 4 ? i + 3 : i + 2;  // the colour space is optional
            set_true_colour(ts.params[first], ts.params[first + 1], ts.params[first + 2], fore);
        }
        return end - i;
    }
    if (kind == 5) {
        int index = param_or_none(i + 2);
        if (index >= 0 && index <= 255)
            set_pc_colour(xterm_pc_colour(index), fore);
        // Capped by what is left, so a sequence cut short, such as 38;5, uses 1 and the caller's
        // index doesn't run past the end.
        return std::min(2, ts.param_count - 1 - i);
    }
    if (kind == 2) {
        if (i + 4 < ts.param_count)
            set_true_colour(ts.params[i + 2], ts.params[i + 3], ts.params[i + 4], fore);
        return std::min(4, ts.param_count - 1 - i);
    }
    // With nothing after the 38 or 48 there is nothing to skip; an unknown kind is skipped alone
    // and what follows is read as ordinary renditions.
    return kind < 0 ? 0 : 1;
}

void apply_rendition(int p)
{
    Rendition &r = ts.rendition;
    if (p == 0) {
        term_default_rendition();
    } else if (p == 1) {
        r.bold = true;
    } else if (p == 2 || p == 22) {
        r.bold = false;
    } else if (p == 4) {
        r.underline = ts.emulation == emulation_vt102;
    } else if (p == 5 || p == 6) {
        r.blink = true;
    } else if (p == 7) {
        r.reverse = true;
    } else if (p == 8) {
        r.concealed = true;
    } else if (p == 10 || p == 11) {
        ts.pc_glyphs = p == 11 && ts.emulation != emulation_vt102;
    } else if (p == 24) {
        r.underline = false;
    } else if (p == 25) {
        r.blink = false;
    } else if (p == 27) {
        r.reverse = false;
    } else if (p == 28) {
        r.concealed = false;
    } else if (p >= 30 && p <= 37) {
        r.fg = kAnsiColour[p - 30];
    } else if (p == 39) {
        r.fg = settings.deffg & 7;
    } else if (p >= 40 && p <= 47) {
        r.bg = kAnsiColour[p - 40];
    } else if (p == 49) {
        r.bg = settings.defbg & 7;
    } else if (p >= 90 && p <= 97) {
        r.fg = kAnsiColour[p - 90];
        r.bold = true;
    } else if (p >= 100 && p <= 107) {
        r.bg = kAnsiColour[p - 100];
        r.blink = true;
    }
}

void select_rendition(unsigned char)
{
    if (ts.param_count == 0)
        term_default_rendition();
    for (int i = 0; i < ts.param_count; ++i) {
        int p = ts.params[i];
        // The extra parameters must be skipped as well: in 38;5;196;1 the call returns 2 and the
        // loop goes on at the 1. Otherwise the 5 would be taken as blink.
        if (p == 38 || p == 48)
            i += extended_colour(i, p == 38);
        else
            apply_rendition(p);
    }
    // Announced once for the whole list rather than for each parameter, so text after it uses the
    // combined result.
    term_rendition_changed();
}

void device_status(unsigned char)
{
    int p = param_p1();
    if (p == 5) {
        reply("\x1b[0n");
    } else if (p == 6) {
        char text[32];
        // Reported counting from 1 and, in origin mode, from the top margin, to match
        // cursor_position: row 6 with top at 4 is reported as 3.
        snprintf(text, sizeof text, "\x1b[%d;%dR", ts.row + 1 - (ts.origin_mode ? ts.top : 0), ts.column + 1);
        reply(text);
    }
}

// The DEC code of a line speed, as DECREQTPARM reports it.
int dec_speed_code(long baud)
{
    constexpr long kSpeeds[] = {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 9600, 19200};
    int code = 0;
    for (size_t i = 0; i < std::size(kSpeeds); ++i)
        if (baud >= kSpeeds[i])
            code = static_cast<int>(i) * 8;
    return baud > 19200 ? 128 : code;
}

void request_terminal_parameters(unsigned char)
{
    int p = param_p1();
    // Requests other than 0 and 1 are ignored, and so is the command outside VT102.
    if (ts.emulation != emulation_vt102 || ts.marker != 0 || p > 1)
        return;
    int parity = session.parity == 'O' ? 4 : session.parity == 'E' ? 5 : 1;
    int bits = session.data == 7 ? 2 : 1;
    int speed = dec_speed_code(session.baud);
    char text[48];
    // The reply's first number is the request plus 2. Request 0 at 9600 baud, 8 bits and no parity
    // gives 2;1;1;112;112;1;0, the speed appearing once for each direction.
    snprintf(text, sizeof text, "\x1b[%d;%d;%d;%d;%d;1;0x", p + 2, parity, bits, speed, speed);
    reply(text);
}

void set_scroll_region(unsigned char)
{
    if (ts.marker != 0)
        return;
    int top = (ts.param_count >= 1 && ts.params[0] > 0) ? ts.params[0] - 1 : 0;
    // A bottom that is missing, zero or beyond the screen means the last row. On 24 rows 5;20
    // gives rows 4 to 19.
    int bottom = (ts.param_count >= 2 && ts.params[1] > 0 && ts.params[1] <= ts.rows) ? ts.params[1] - 1 : ts.rows - 1;
    // A region needs two rows at least. 10;10 gives 9 and 9, so the whole screen is used instead,
    // which also covers a top beyond the last row.
    if (top >= bottom) {
        top = 0;
        bottom = ts.rows - 1;
    }
    ts.top = top;
    ts.bottom = bottom;
    cursor_to_region_start();
}

void save_position(unsigned char)
{
    save_rendition_and_position();
}

// CSI u brings back the place alone; colours stay as they are, though CSI s stored them.
void restore_saved_position(unsigned char)
{
    restore_position();
}

constexpr Command kControlSequenceCommands[] = {
    {'@', insert_chars},     {'A', csi_cursor_up},     {'B', csi_cursor_down},
    {'C', csi_cursor_right}, {'D', csi_cursor_left},   {'E', csi_next_line},
    {'F', csi_previous_line}, {'G', column_absolute},  {'H', cursor_position},
    {'I', tab_forward},      {'J', erase_in_display},  {'K', erase_in_line},
    {'L', insert_lines},
    {'M', delete_lines_or_music}, {'P', delete_chars}, {'S', scroll_up},
    {'T', scroll_down},      {'X', erase_chars},       {'Z', tab_backward},
    {'`', column_absolute},  {'a', csi_cursor_right},  {'b', repeat_last_graphic},
    {'c', device_attributes}, {'d', row_absolute},
    {'e', csi_cursor_down},  {'f', cursor_position},   {'g', tab_clear},
    {'h', set_mode},         {'l', reset_mode},        {'m', select_rendition},
    {'n', device_status},    {'r', set_scroll_region}, {'s', save_position},
    {'u', restore_saved_position}, {'x', request_terminal_parameters},
};
static_assert(sorted(kControlSequenceCommands, std::size(kControlSequenceCommands)));

void csi_dispatch(unsigned char c)
{
    if (Handler h = find_command(kControlSequenceCommands, c))
        h(c);
}

void clear_pending_wrap(unsigned char)
{
    ts.pending_wrap = false;
}

// Declared ahead because string_escape_other feeds its byte back into step, while the tables that
// step reads name that handler.
void step(unsigned char c);

bool escape_reads(unsigned char c);

void string_escape_other(unsigned char c)
{
    // Chooses how the byte after ESC is read and then parses it again. A [ goes to the escape
    // state and opens a control sequence; a q, unknown there, is shown from the ground state.
    // Neither state's table leads back here, so the second step can't recurse further.
    ts.state = escape_reads(c) ? ParseState::escape : ParseState::ground;
    step(c);
}

// ---------------------------------------------------------------- the state tables

// Each table ends with a row for every byte, so the search always stops.
constexpr Transition kGroundTty[] = {
    {0x1B, 0x1B, print, kKeep},
    {0x00, 0x1F, control, kKeep},
    {0x00, 0xFF, print, kKeep},
};
constexpr Transition kGroundAnsi[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x00, 0x1F, ground_control, kKeep},
    {0x00, 0xFF, print, kKeep},
};
constexpr Transition kGroundVt102[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x00, 0x1F, control, kKeep},
    {0x7F, 0x7F, nullptr, kKeep},
    {0x00, 0xFF, print, kKeep},
};
constexpr Transition kGroundAvatar[] = {
    {0x16, 0x16, nullptr, ParseState::avatar_command},
    {0x19, 0x19, nullptr, ParseState::avatar_repeat_char},
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x00, 0x1F, ground_control, kKeep},
    {0x00, 0xFF, print, kKeep},
};
// CAN and SUB end any sequence; the strings (OSC, DCS, SOS, PM, APC) are skipped to
// their terminator. A VT102 also starts over at a second ESC: its first row; the other
// emulations use the same table from the second row on.
constexpr Transition kEscapeVt102[] = {
    {0x1B, 0x1B, nullptr, kKeep},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {'#', '#', nullptr, ParseState::hash},
    {'(', '(', nullptr, ParseState::g0_designate},
    {')', ')', nullptr, ParseState::g1_designate},
    {'P', 'P', nullptr, ParseState::string},
    {'X', 'X', nullptr, ParseState::string},
    {'[', '[', csi_enter, ParseState::control_sequence},
    {']', ']', nullptr, ParseState::string},
    {'^', '_', nullptr, ParseState::string},
    {0x20, 0x2F, nullptr, ParseState::escape_intermediate},
    {0x00, 0xFF, escape_dispatch, ParseState::ground},
};
constexpr const Transition *kEscapeAnsi = kEscapeVt102 + 1;
constexpr Transition kEscapeVt52[] = {
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {'Y', 'Y', clear_pending_wrap, ParseState::vt52_row},
    {0x00, 0xFF, vt52_dispatch, ParseState::ground},
};
// Control characters inside a sequence are carried out without ending it, so a CR between digits
// moves the cursor and the sequence goes on. ESC, CAN and SUB stand above that range because they
// do end it. Bytes not listed, such as DEL, abandon the sequence.
constexpr Transition kControlSequence[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0x1F, control, kKeep},
    {'0', '9', param_digit, kKeep},
    {':', ':', param_colon, kKeep},
    {';', ';', param_separator, kKeep},
    {'<', '?', param_marker, kKeep},
    {0x20, 0x2F, nullptr, kKeep},
    {0x40, 0x7E, csi_dispatch, ParseState::ground},
    {0x00, 0xFF, nullptr, ParseState::ground},
};
constexpr Transition kG0Designate[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0xFF, designate_g0, ParseState::ground},
};
constexpr Transition kG1Designate[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0xFF, designate_g1, ParseState::ground},
};
constexpr Transition kHash[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0xFF, screen_alignment, ParseState::ground},
};
// One row for every byte: these are coordinates, so even an ESC or a control code counts as data
// here.
constexpr Transition kVt52Row[] = {{0x00, 0xFF, vt52_store_row, ParseState::vt52_column}};
constexpr Transition kVt52Column[] = {{0x00, 0xFF, vt52_address, ParseState::ground}};
// The body is read and dropped, with no handler called, until SO, CAN, SUB or ESC.
constexpr Transition kMusic[] = {
    {0x1B, 0x1B, nullptr, ParseState::ground},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x0E, 0x0E, nullptr, ParseState::ground},
    {0x00, 0xFF, nullptr, kKeep},
};
constexpr Transition kAvatarCommand[] = {
    {0x01, 0x01, clear_pending_wrap, ParseState::avatar_attribute},
    {0x08, 0x08, clear_pending_wrap, ParseState::avatar_row},
    {0x00, 0xFF, avatar_dispatch, ParseState::ground},
};
// As in the VT52 address states, each argument takes whatever byte comes, control codes included.
// A repeat reads two of them: the character, then its count.
constexpr Transition kAvatarAttribute[] = {{0x00, 0xFF, avatar_set_attribute, ParseState::ground}};
constexpr Transition kAvatarRow[] = {{0x00, 0xFF, avatar_store_row, ParseState::avatar_column}};
constexpr Transition kAvatarColumn[] = {{0x00, 0xFF, avatar_address, ParseState::ground}};
constexpr Transition kAvatarRepeatChar[] = {{0x00, 0xFF, avatar_store_repeat, ParseState::avatar_repeat_count}};
constexpr Transition kAvatarRepeatCount[] = {{0x00, 0xFF, avatar_repeat, ParseState::ground}};
constexpr Transition kString[] = {
    {0x1B, 0x1B, nullptr, ParseState::string_escape},
    {0x07, 0x07, nullptr, ParseState::ground},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0xFF, nullptr, kKeep},
};
// An ESC ends the string: with a backslash it was the terminator and is swallowed; a sequence that
// follows is obeyed as the escape state reads it; any other byte shows as it did before.
constexpr Transition kStringEscape[] = {
    {'\\', '\\', nullptr, ParseState::ground},
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0xFF, string_escape_other, kKeep},
};
// An escape sequence this terminal does not know (ESC * B, a G2 designation) is read to
// its final and dropped, as a VT102 reads it.
constexpr Transition kEscapeIntermediate[] = {
    {0x1B, 0x1B, nullptr, ParseState::escape},
    {0x18, 0x18, nullptr, ParseState::ground},
    {0x1A, 0x1A, nullptr, ParseState::ground},
    {0x00, 0x1F, control, kKeep},
    {0x20, 0x2F, nullptr, kKeep},
    {0x00, 0xFF, nullptr, ParseState::ground},
};

// A state's table with the row for every byte worked out at compile time.
struct StateTable {
    const Transition *rows;
    // Index into rows for each byte value, so step needs one lookup and no search.
    std::array<uint8_t, 256> row_of;
};

// rows must end in a row for every byte (0x00-0xFF).
constexpr StateTable compile(const Transition *rows)
{
    StateTable t{rows, {}};
    for (int b = 0; b < 256; ++b) {
        size_t r = 0;
        // There is no end check. A table lacking its final row would read out of bounds, which a
        // constant expression doesn't allow, so the mistake shows up when building.
        while (b < rows[r].first || b > rows[r].last)
            ++r;
        t.row_of[static_cast<size_t>(b)] = static_cast<uint8_t>(r);
    }
    return t;
}

constexpr StateTable kGroundTtyTable = compile(kGroundTty);
constexpr StateTable kGroundAnsiTable = compile(kGroundAnsi);
constexpr StateTable kGroundVt102Table = compile(kGroundVt102);
constexpr StateTable kGroundAvatarTable = compile(kGroundAvatar);
constexpr StateTable kEscapeAnsiTable = compile(kEscapeAnsi);
constexpr StateTable kEscapeVt52Table = compile(kEscapeVt52);
constexpr StateTable kControlSequenceTable = compile(kControlSequence);
constexpr StateTable kG0DesignateTable = compile(kG0Designate);
constexpr StateTable kG1DesignateTable = compile(kG1Designate);
constexpr StateTable kHashTable = compile(kHash);
constexpr StateTable kVt52RowTable = compile(kVt52Row);
constexpr StateTable kVt52ColumnTable = compile(kVt52Column);
constexpr StateTable kMusicTable = compile(kMusic);
constexpr StateTable kAvatarCommandTable = compile(kAvatarCommand);
constexpr StateTable kAvatarAttributeTable = compile(kAvatarAttribute);
constexpr StateTable kAvatarRowTable = compile(kAvatarRow);
constexpr StateTable kAvatarColumnTable = compile(kAvatarColumn);
constexpr StateTable kAvatarRepeatCharTable = compile(kAvatarRepeatChar);
constexpr StateTable kAvatarRepeatCountTable = compile(kAvatarRepeatCount);
constexpr StateTable kStringTable = compile(kString);
constexpr StateTable kStringEscapeTable = compile(kStringEscape);
constexpr StateTable kEscapeIntermediateTable = compile(kEscapeIntermediate);
constexpr StateTable kEscapeVt102Table = compile(kEscapeVt102);

constexpr int kStateCount = static_cast<int>(ParseState::count_);
using StateTables = std::array<const StateTable *, kStateCount>;

// Only the ground and escape entries differ between emulations. Entries start as null, so a state
// added to the enum but not set here is caught by tables_complete.
constexpr StateTables make_tables(const StateTable *ground, const StateTable *escape)
{
    StateTables t{};
    auto set = [&t](ParseState s, const StateTable *table) { t[static_cast<int>(s)] = table; };
    set(ParseState::ground, ground);
    set(ParseState::escape, escape);
    set(ParseState::control_sequence, &kControlSequenceTable);
    set(ParseState::g0_designate, &kG0DesignateTable);
    set(ParseState::g1_designate, &kG1DesignateTable);
    set(ParseState::hash, &kHashTable);
    set(ParseState::vt52_row, &kVt52RowTable);
    set(ParseState::vt52_column, &kVt52ColumnTable);
    set(ParseState::music, &kMusicTable);
    set(ParseState::avatar_command, &kAvatarCommandTable);
    set(ParseState::avatar_attribute, &kAvatarAttributeTable);
    set(ParseState::avatar_row, &kAvatarRowTable);
    set(ParseState::avatar_column, &kAvatarColumnTable);
    set(ParseState::avatar_repeat_char, &kAvatarRepeatCharTable);
    set(ParseState::avatar_repeat_count, &kAvatarRepeatCountTable);
    set(ParseState::string, &kStringTable);
    set(ParseState::string_escape, &kStringEscapeTable);
    set(ParseState::escape_intermediate, &kEscapeIntermediateTable);
    return t;
}

// Indexed by ts.emulation, so the order has to match the emulation constants.
constexpr StateTables kTables[kEmulationCount] = {
    make_tables(&kGroundTtyTable, &kEscapeAnsiTable),     // TTY never leaves ground
    make_tables(&kGroundAnsiTable, &kEscapeAnsiTable),    // ANSI-BBS
    make_tables(&kGroundVt102Table, &kEscapeVt102Table),  // VT102
    make_tables(&kGroundAnsiTable, &kEscapeVt52Table),    // VT52
    make_tables(&kGroundAvatarTable, &kEscapeAnsiTable),  // AVATAR
};

constexpr bool tables_complete()
{
    for (const StateTables &t : kTables)
        for (const StateTable *table : t)
            if (table == nullptr)
                return false;
    return true;
}
static_assert(tables_complete());

// Whether the escape state reads c as more than an unknown final: a sequence it leads into,
// or a command it carries out.
bool escape_reads(unsigned char c)
{
    const StateTable *escape = kTables[ts.emulation][static_cast<int>(ParseState::escape)];
    const Transition &row = escape->rows[escape->row_of[c]];
    // The row covering every byte is the fallback for unknown finals. A narrower one means the
    // byte leads somewhere, as [ or ] does; for the fallback the command table decides, so 7
    // counts and q doesn't.
    bool any_byte = row.first == 0x00 && row.last == 0xFF;
    return !any_byte || find_command(kEscapeCommands, c) != nullptr;
}

void step(unsigned char c)
{
    const StateTable *table = kTables[ts.emulation][static_cast<int>(ts.state)];
    const Transition &t = table->rows[table->row_of[c]];
    // Stored before the handler runs, because some handlers pick a different state, such as music
    // after CSI M, and storing it later would undo that.
    if (t.next != kKeep)
        ts.state = t.next;
    if (t.handler != nullptr)
        t.handler(c);
}

bool printable(unsigned char c)
{
    return c >= 0x20 && c != 0x7F;
}

// A run of text on one row, written straight into the cells while nothing else (insert
// mode, line graphics, capture) has to see each character.
size_t put_text_run(const unsigned char *data, size_t i, size_t n, unsigned char mask, unsigned text_end)
{
    if (ts.pending_wrap || ts.column == kTermColumns - 1) {
        put_char(data[i] & mask);  // wraps, or sets the pending wrap
        return i + 1;
    }
    TermCell *row = term_row(ts.row);
    int column = ts.column;
    unsigned char attr = ts.attr;
    term_split_pairs(row, column, column);
    while (i < n && column < kTermColumns - 1) {
        unsigned char c = data[i] & mask;
        if (!printable(c) || c >= text_end)
            break;
        row[column++] = TermCell{cp437_unicode[c], attr};
        ++i;
    }
    // The run's last cell may have been the left half of a wide character.
    term_split_pairs(row, column - 1, column - 1);
    ts.column = column;
    ts.last_graphic = row[column - 1].ch;
    ts.last_graphic_wide = false;
    return i;
}

// What a malformed UTF-8 sequence and a character no terminal can be trusted to draw
// (unassigned, a noncharacter) show as.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// A character of the remote's set shown in its cells; a wide one takes two, a combining
// mark none (it joins the cell before, and its bytes still reach the capture file).
void put_decoded(uint32_t code, const unsigned char *raw, size_t raw_length)
{
    if (code < 0xA0) {
        // A C1 control decoded from the line is shown, not obeyed by the user's terminal.
        put_code('?', 0, raw, raw_length);
        return;
    }
    switch (char_width(code)) {
    case 0:
        join_mark(code);
        if (capture_stream_active)
            capture_stream_bytes(raw, raw_length);
        return;
    case 2:
        put_wide(code, raw, raw_length);
        return;
    case 1:
        put_code(code, 0, raw, raw_length);
        return;
    default:
        put_code(kReplacementCharacter, 0, raw, raw_length);
        return;
    }
}

// A byte of a character in UTF-8 or Latin-1; false when the byte is still to be parsed
// (it cut short a UTF-8 sequence, which shows as U+FFFD).
bool decode_remote(unsigned char c)
{
    if (session.charset == charset_latin1) {
        put_decoded(c >= 0xA0 ? c : '?', &c, 1);
        return true;
    }
    uint32_t code = 0;
    switch (utf8_feed(ts.utf8, c, &code)) {
    case Utf8Step::more:
        return true;
    case Utf8Step::done:
        put_decoded(code, ts.utf8.bytes, ts.utf8.length);
        return true;
    case Utf8Step::bad:
        put_code(kReplacementCharacter, '?', ts.utf8.bytes, ts.utf8.length);
        return true;
    case Utf8Step::bad_before:
        put_code(kReplacementCharacter, '?', ts.utf8.bytes, ts.utf8.length);
        return false;
    }
    return true;
}

bool decoding()
{
    return session.charset == charset_utf8 || session.charset == charset_latin1;
}

// Checked again for each run of text, since a control character or sequence in between can change
// these settings. Within a run they can't change, as the run ends at the first non-printable byte.
bool plain_text_mode()
{
    bool graphics = ts.shift_out ? ts.g1_graphics : ts.g0_graphics;
    return !graphics && !ts.insert_mode && !capture_stream_active;
}

// `decode`: the bytes come from the remote and are in its character set.
void run(const unsigned char *data, size_t n, bool strip, bool decode)
{
    ts.writing = true;
    unsigned char mask = strip ? 0x7F : 0xFF;
    decode = decode && decoding();
    // Past this byte a character of the remote's set needs decoding.
    unsigned text_end = decode ? 0x80 : 0x100;
    size_t i = 0;
    while (i < n) {
        unsigned char c = data[i] & mask;
        if (decode && ts.state == ParseState::ground && (c >= 0x80 || ts.utf8.remaining > 0)) {
            if (decode_remote(c)) {
                ++i;
                continue;
            }
        }
        // Text is most of what arrives; it skips the tables.
        if (ts.state == ParseState::ground && printable(c)) {
            if (plain_text_mode() && c < text_end) {
                i = put_text_run(data, i, n, mask, text_end);
                continue;
            }
            put_char(c);
        } else if (ts.state == ParseState::control_sequence && c >= '0' && c <= ';' && c != ':') {
            if (c == ';')
                param_separator(c);
            else
                param_digit(c);
        } else {
            step(c);
        }
        ++i;
    }
}

void finish_write()
{
    term_settle_rows();
    ts.writing = false;
    term_host_cursor_goto(ts.host, ts.row, ts.column);
    capture_after_write();
}

}  // namespace

void term_control(unsigned char c)
{
    // The size check comes first, so codes from 0x20 up are ignored instead of indexing past the
    // array.
    if (c < kControls.size() && kControls[c] != nullptr)
        kControls[c](c);
}

void term_put_char(unsigned char c)
{
    put_char(c);
}

// Scrolls only when the cursor is on the bottom margin. With 24 rows and the margin at row 19, row
// 19 scrolls the region, row 22 moves to 23, and row 23 stays put.
void term_index()
{
    if (ts.row == ts.bottom)
        term_scroll_up(ts.top, ts.bottom, 1);
    else if (ts.row < ts.rows - 1)
        ++ts.row;
}

void term_line_feed()
{
    term_index();
    if (capture_stream_active)
        capture_stream_line_end();
}

// Bytes from the remote: the high bit is removed if the session asks for it, and the session's
// character set applies.
void term_write(const unsigned char *data, size_t n)
{
    run(data, n, session.astriph != 0, true);
    finish_write();
}

void term_write(const char *data, size_t n)
{
    // The cast keeps bytes from 0x80 up as positive values even where char is signed, which the
    // table lookups need.
    term_write(reinterpret_cast<const unsigned char *>(data), n);
}

// Text made on this side: no bit is stripped and no character set is decoded, but it runs through
// the same parser state and screen as remote data.
void term_write_local(const unsigned char *data, size_t n)
{
    run(data, n, false, false);
    finish_write();
}

void term_show_text(const char *text)
{
    static const unsigned char cr = 0x0D;
    for (const char *p = text; *p != '\0'; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        // A line feed alone keeps the column, so a CR goes first to start the next line at the
        // left edge.
        if (b == 0x0A)
            term_write_local(&cr, 1);
        term_write_local(&b, 1);
    }
}
