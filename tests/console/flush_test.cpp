// The flush, read back from what reaches a pseudo-terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "console/cell_text.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "console_fixture.h"
#include "platform/signals.h"

namespace {

class Flush : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_reset();
        console_input_forget();
        platform_signals_reset();
        term = std::make_unique<PtyTerminal>();
        console_use_terminal(term->slave(), term->slave());
        ASSERT_EQ(console_init(), 1);
        model.replay(term->take_output());
    }
    void TearDown() override
    {
        console_close();
        console_input_restore();
        console_input_forget();
        console_reset();
        platform_signals_reset();
    }
    std::string flush()
    {
        screen_flush();
        std::string out = term->take_output();
        model.replay(out);
        return out;
    }
    static std::set<int> band(int first, int last)
    {
        std::set<int> rows;
        for (int r = first; r <= last; ++r)
            rows.insert(r);
        return rows;
    }

    std::unique_ptr<PtyTerminal> term;
    TerminalModel model;
};

TEST(ConsoleInit, NeedsATerminalOnBothSides)
{
    console_reset();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    PtyTerminal term;
    console_use_terminal(term.slave(), pipe_fds[1]);
    EXPECT_EQ(console_init(), 0);
    console_use_terminal(pipe_fds[0], term.slave());
    EXPECT_EQ(console_init(), 0);
    screen_flush();  // not initialised: nothing happens, nothing crashes
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    console_reset();
}

TEST_F(Flush, InitEntersTheAlternateScreenWithoutAutoWrap)
{
    // SetUp replayed console_init's output.
    ASSERT_EQ(model.modes.size(), 3u);
    EXPECT_EQ(model.modes[0], "?1049h");
    EXPECT_EQ(model.modes[1], "?7l");
    EXPECT_EQ(model.modes[2], "?2004h");  // bracketed paste, so a paste is told from typing
}

TEST_F(Flush, FirstFlushWritesAllRowsInLightGrayOnBlackAndTheCursor)
{
    flush();
    EXPECT_EQ(model.rows_written, band(0, 24));
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(model.cells[r][c].ch, U' ');
            ASSERT_EQ(model.cells[r][c].fg, 37);
            ASSERT_EQ(model.cells[r][c].bg, 40);
        }
    EXPECT_EQ(model.row, 0);
    EXPECT_EQ(model.column, 0);
    ASSERT_FALSE(model.modes.empty());
    EXPECT_EQ(model.modes.back(), "?25h");
}

TEST_F(Flush, UnchangedScreenWritesNothing)
{
    flush();
    EXPECT_EQ(flush(), "");
}

TEST_F(Flush, OnlyTheChangedRows)
{
    flush();
    screen_put_char(5, 3, 'A', 0x1E);
    screen_put_char(70, 17, 'B', 0x07);
    flush();
    EXPECT_EQ(model.rows_written, (std::set<int>{3, 17}));
    EXPECT_EQ(model.cells[3][5].ch, U'A');
    EXPECT_EQ(model.cells[17][70].ch, U'B');

    screen_put_char(0, 24, 'Z', 0x07);
    flush();
    EXPECT_EQ(model.rows_written, band(24, 24));
}

// Rows that moved up are scrolled on the terminal, inside a region of the band alone;
// only the rows that came in are written, and the terminal then shows the screen exactly.
TEST_F(Flush, MovedRowsScrollTheTerminalAndOnlyNewRowsAreWritten)
{
    auto put_line = [](int row, int number) {
        std::string text = "line " + std::to_string(number);
        for (int x = 0; x < 80; ++x)
            screen_put_char(x, row, x < static_cast<int>(text.size()) ? text[x] : ' ', number % 2 ? 0x1E : 0x07);
    };
    auto matches = [&] {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                if (model.cells[r][c].ch != static_cast<uint32_t>(shadow_screen.cells[r][c].ch))
                    return false;
        return true;
    };
    for (int r = 0; r < 24; ++r)
        put_line(r, r);
    screen_put_char(0, 24, 'S', 0x70);
    flush();
    struct Step {
        int top, bottom, distance;
        std::set<int> written;
    };
    const Step steps[] = {
        {0, 23, 1, {23}},         // one line scrolled in at the bottom
        {0, 23, 3, {21, 22, 23}}, // several in one flush
        {5, 14, 2, {13, 14}},     // inside a region: the rows around it stay
    };
    int number = 100;
    for (const Step &step : steps) {
        for (int r = step.top; r + step.distance <= step.bottom; ++r)
            for (int x = 0; x < 80; ++x)
                shadow_screen.cells[r][x] = shadow_screen.cells[r + step.distance][x];
        for (int r = step.bottom - step.distance + 1; r <= step.bottom; ++r)
            put_line(r, number++);
        flush();
        EXPECT_EQ(model.scrolls, 1) << step.top;
        EXPECT_EQ(model.rows_written, step.written) << step.top;
        EXPECT_TRUE(matches()) << step.top;
        EXPECT_EQ(model.region_bottom, -1) << "the region is lifted again";
    }
    // Nothing that moved: no scroll.
    put_line(7, number);
    flush();
    EXPECT_EQ(model.scrolls, 0);
    EXPECT_EQ(model.rows_written, (std::set<int>{7}));
    EXPECT_TRUE(matches());
}

TEST_F(Flush, ColoursChangeOnlyWhereTheAttributeChanges)
{
    flush();
    screen_set_attr(10, 5, 3, 0x1E);  // yellow on blue
    screen_set_attr(13, 5, 2, 0xC1);  // blue on light red: a bright background
    std::string out = flush();
    EXPECT_EQ(model.cells[5][10].fg, 93);
    EXPECT_EQ(model.cells[5][10].bg, 44);
    EXPECT_EQ(model.cells[5][13].fg, 34);
    EXPECT_EQ(model.cells[5][13].bg, 101);
    EXPECT_EQ(model.cells[5][15].fg, 37);
    EXPECT_EQ(model.cells[5][15].bg, 40);
    // The row's changed cells start in the colours left from the last flush (light gray on
    // black), then change twice: to 0x1E and to 0xC1. The cells after them did not change
    // and are not written again, so the colours never go back.
    size_t sgr = 0;
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        size_t end = out.find_first_of("ABCDHJKhlm", at + 2);
        if (end != std::string::npos && out[end] == 'm')
            ++sgr;
    }
    EXPECT_EQ(sgr, 2u);
}

// An attribute change writes the changed cells and, of the colours, only the part that
// changed: no reset, no colour that stayed.
struct AttributeChange {
    int from;
    int to;
    const char *written;  // after hiding the cursor, up to showing it again
};

TEST_F(Flush, AnAttributeChangeWritesOnlyWhatChanged)
{
    const AttributeChange kChanges[] = {
        {0x07, 0x0F, "\x1b[6;11H\x1b[97mab"},        // the foreground brightens
        {0x07, 0x47, "\x1b[6;11H\x1b[41mab"},        // the background alone
        {0x1E, 0x1A, "\x1b[6;11H\x1b[92mab"},        // the foreground on the same blue
        {0x1E, 0x2E, "\x1b[6;11H\x1b[42mab"},        // the background under the same yellow
        {0x1E, 0x4C, "\x1b[6;11H\x1b[91;41mab"},     // both
    };
    for (const AttributeChange &c : kChanges) {
        screen_put_text(10, 5, "ab", c.from);
        screen_put_text(0, 6, "z", c.from);  // the colours the terminal is left in
        flush();
        screen_put_text(10, 5, "ab", c.to);
        std::string out = flush();
        size_t begin = out.find("\x1b[?25l");
        size_t end = out.find("\x1b[?25h");
        ASSERT_NE(begin, std::string::npos) << ::testing::PrintToString(out);
        begin += 6;
        std::string written = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // The cursor's own move back to where it was may follow the cells.
        size_t cursor = written.find("\x1b[", 2);
        while (cursor != std::string::npos && written[written.find_first_of("ABCDHm", cursor + 2)] != 'H')
            cursor = written.find("\x1b[", cursor + 2);
        EXPECT_EQ(written.substr(0, cursor), c.written) << std::hex << c.from << " to " << c.to;
    }
}

// A cell changed in the middle of a row is written alone; the rest of the row stays as
// the terminal shows it.
TEST_F(Flush, OneCellOfARowIsWrittenAlone)
{
    screen_put_text(0, 3, "the quick brown fox jumps over the lazy dog", 0x07);
    flush();
    screen_put_text(20, 3, "X", 0x07);
    std::string out = flush();
    EXPECT_NE(out.find("\x1b[4;21HX"), std::string::npos) << ::testing::PrintToString(out);
    EXPECT_EQ(out.find("quick"), std::string::npos);
    EXPECT_EQ(out.find("lazy"), std::string::npos);
    std::string row;
    for (int column = 0; column < 43; ++column)
        row += static_cast<char>(model.cells[3][column].ch);
    EXPECT_EQ(row, "the quick brown fox Xumps over the lazy dog");
}

TEST_F(Flush, SixteenColoursInPcOrder)
{
    flush();
    // PC order: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown; ANSI order differs.
    const int ansi[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    for (int i = 0; i < 16; ++i)
        screen_set_attr(i, 2, 1, i | ((15 - i) << 4));
    flush();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(model.cells[2][i].fg, ansi[i]) << i;
        EXPECT_EQ(model.cells[2][i].bg, ansi[15 - i] + 10) << i;
    }
}

TEST_F(Flush, CursorMoveWritesOnlyACursorPosition)
{
    flush();
    cursor_goto(40, 12);
    std::string out = flush();
    EXPECT_EQ(out, "\x1b[13;41H");
    cursor_show(0);
    EXPECT_EQ(flush(), "\x1b[?25l");
    cursor_goto(1, 1);
    EXPECT_EQ(flush(), "");  // a hidden cursor is placed when it is shown again
    cursor_show(1);
    EXPECT_EQ(flush(), "\x1b[2;2H\x1b[?25h");
}

TEST_F(Flush, ControlBytesShowAsTheirGlyphs)
{
    flush();
    screen_put_char(0, 0, 0x00, -1);
    for (int b = 1; b < 0x20; ++b)
        screen_put_char(b, 0, b, -1);
    screen_put_char(0x20, 0, 0x7F, -1);
    screen_put_char(0x21, 0, 0xB3, -1);
    screen_put_char(0x22, 0, 0xFF, -1);
    std::string out = flush();
    EXPECT_EQ(model.cells[0][0].ch, U' ');
    const uint32_t expect[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    for (int b = 0; b < 32; ++b)
        EXPECT_EQ(model.cells[0][b].ch, expect[b]) << b;
    EXPECT_EQ(model.cells[0][0x20].ch, 0x2302u);
    EXPECT_EQ(model.cells[0][0x21].ch, 0x2502u);
    EXPECT_EQ(model.cells[0][0x22].ch, 0x00A0u);
    EXPECT_EQ(model.others, "");  // no control character reached the terminal
}

// The terminal's locale for the next console_init, and the one before it given back.
class LocaleScope {
public:
    explicit LocaleScope(const char *lang)
    {
        for (const char *name : kNames) {
            const char *value = getenv(name);
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleScope()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char *kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

void put_wide(int x, int y, uint32_t code, uint8_t attr)
{
    shadow_screen.cells[y][x] = ScreenCell{code, attr};
    shadow_screen.cells[y][x + 1] = ScreenCell{kCellContinuation, attr};
}

// A UTF-8 terminal (the model lays characters out as xterm does, by their widths).
class UnicodeFlush : public Flush {
protected:
    void SetUp() override
    {
        locale = std::make_unique<LocaleScope>("en_GB.UTF-8");
        Flush::SetUp();
    }
    void TearDown() override
    {
        Flush::TearDown();
        locale.reset();
    }
    std::unique_ptr<LocaleScope> locale;
};

TEST_F(UnicodeFlush, AWideCharacterIsWrittenOnceForItsTwoCells)
{
    flush();
    screen_put_char(10, 2, 'a', 0x07);
    put_wide(11, 2, 0x4E2D, 0x07);
    screen_put_char(13, 2, 'b', 0x07);
    std::string out = flush();
    EXPECT_NE(out.find("a\xe4\xb8\xad" "b"), std::string::npos) << "the right half is no character of its own";
    EXPECT_EQ(model.cells[2][11].ch, 0x4E2Du);
    EXPECT_EQ(model.cells[2][12].ch, TerminalModel::kContinuation);
    EXPECT_EQ(model.cells[2][13].ch, U'b');
    EXPECT_EQ(flush(), "");
}

TEST_F(UnicodeFlush, HalfOfAPairChangedRepaintsWhatTheScreenHolds)
{
    flush();
    put_wide(20, 5, 0x4E2D, 0x07);
    put_wide(22, 5, 0x6587, 0x07);
    flush();
    struct Step {
        const char *name;
        int column;
        uint32_t ch;
        const char32_t *shown;  // columns 20..23 on the terminal; ~ for a right half
    } steps[] = {
        {"a letter over the right half of the first", 21, 'X', U" X\u6587~"},
        {"the pair written again", 21, kCellContinuation, U"\u4e2d~\u6587~"},
        {"a letter over the left half of the second", 22, 'Y', U"\u4e2d~Y "},
        {"a wide character across the old pairs", 21, 0x5B57, U" \u5b57~ "},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        shadow_screen.cells[5][step.column].ch = step.ch;
        if (step.ch == 0x5B57)
            shadow_screen.cells[5][step.column + 1].ch = kCellContinuation;
        flush();
        std::u32string shown;
        for (int c = 20; c < 24; ++c) {
            uint32_t ch = model.cells[5][c].ch;
            shown += ch == TerminalModel::kContinuation ? U'~' : static_cast<char32_t>(ch);
        }
        EXPECT_TRUE(shown == step.shown);
    }
}

TEST_F(UnicodeFlush, APopUpOverHalfAPairLeavesNoHalfCharacter)
{
    flush();
    put_wide(39, 8, 0x4E2D, 0x07);
    put_wide(41, 8, 0x6587, 0x07);
    flush();
    screen_fill(40, 8, 2, 1, 0xDB, 0x1F);  // a window's edge over the first's right half and the second's left
    flush();
    EXPECT_EQ(model.cells[8][39].ch, U' ');
    EXPECT_EQ(model.cells[8][40].ch, 0x2588u);
    EXPECT_EQ(model.cells[8][41].ch, 0x2588u);
    EXPECT_EQ(model.cells[8][42].ch, U' ');
}

TEST_F(UnicodeFlush, AMarkedCharacterIsDrawnWithItsMarks)
{
    flush();
    shadow_screen.cells[0][3] = ScreenCell{cell_text_add_mark(cell_text_add_mark('a', 0x308), 0x301), 0x07};
    shadow_screen.cells[0][4] = ScreenCell{'z', 0x07};
    std::string out = flush();
    EXPECT_NE(out.find("a\xcc\x88\xcc\x81z"), std::string::npos);
    EXPECT_EQ(model.cells[0][3].ch, U'a');
    EXPECT_TRUE(model.cells[0][3].marks == U"\u0308\u0301");
    EXPECT_EQ(model.cells[0][4].ch, U'z');
}

// A terminal whose locale is not UTF-8 gets each cell as the nearest code page 437 glyph,
// drawn as before; a wide character's second cell is a blank.
TEST_F(Flush, WithoutAUtf8LocaleTheNearestCodePageGlyph)
{
    for (const char *lang : {"C", "POSIX", "de_DE.ISO-8859-1", "en_US.utf8@euro"}) {
        SCOPED_TRACE(lang);
        console_close();
        LocaleScope locale(lang);
        ASSERT_EQ(console_init(), 1);
        model.replay(term->take_output());
        bool unicode = strcmp(lang, "en_US.utf8@euro") == 0;
        screen_put_code(0, 1, 0x2713, 0x07);  // check mark: the square root's glyph
        screen_put_code(1, 1, 0xE9, 0x07);
        put_wide(2, 1, 0x4E2D, 0x07);
        screen_put_code(4, 1, cell_text_add_mark('e', 0x301), 0x07);
        screen_put_code(5, 1, 0x2500, 0x07);
        flush();
        std::u32string row;
        for (int c = 0; c < 6; ++c) {
            uint32_t ch = model.cells[1][c].ch;
            row += ch == TerminalModel::kContinuation ? U'~' : static_cast<char32_t>(ch);
        }
        EXPECT_TRUE(row == (unicode ? U"\u2713\u00e9\u4e2d~e\u2500" : U"\u221a\u00e9? e\u2500"));
        EXPECT_EQ(model.cells[1][4].marks.empty(), !unicode);
    }
}

TEST_F(Flush, NothingWhileSuspendedAndResumeRepaintsEverything)
{
    flush();
    console_suspend();
    model.replay(term->take_output());
    ASSERT_FALSE(model.modes.empty());
    EXPECT_EQ(model.modes.back(), "?1049l");
    screen_put_char(1, 1, 'X', 0x07);
    EXPECT_EQ(flush(), "");
    console_resume();
    model.replay(term->take_output());
    EXPECT_EQ(model.modes.front(), "?1049h");
    EXPECT_EQ(model.rows_written, band(0, 24));
    EXPECT_EQ(model.cells[1][1].ch, U'X');
}

TEST_F(Flush, CloseGivesTheTerminalBackAndLaterFlushesWriteNothing)
{
    console_set_title("Kestrova - modem\x1b]communications");
    flush();
    console_close();
    model.replay(term->take_output());
    std::vector<std::string> want = {"?2004l", "?25h", "?7h", "?1049l"};
    EXPECT_EQ(model.modes, want);
    EXPECT_NE(model.others.find("\x1b[23;0t"), std::string::npos);  // the user's title back
    screen_put_char(0, 0, 'Q', 0x07);
    EXPECT_EQ(flush(), "");
    console_close();  // a second close changes nothing
    EXPECT_EQ(term->take_output(), "");
}

TEST_F(Flush, TitleIsSetWithoutControlCharacters)
{
    console_set_title("Kestrova - modem\x1b]communications\x07!");
    model.replay(term->take_output());
    EXPECT_EQ(model.title, "Kestrova - modem]communications!");
}

// The model's row as text, for the ASCII the tests look for.
std::string model_text(const TerminalModel &model, int row, int from, int n)
{
    std::string s;
    for (int c = from; c < from + n; ++c)
        s += static_cast<char>(model.cells[row][c].ch);
    return s;
}

TEST_F(Flush, GrownWindowIsBlankedAndTheScreenCentred)
{
    screen_put_char(0, 0, 'T', 0x07);
    screen_put_char(79, 24, 'B', 0x07);
    flush();
    term->resize(100, 30);
    model.columns = 100;
    model.rows = 30;
    kill(getpid(), SIGWINCH);
    flush();
    EXPECT_EQ(model.clears, 1);
    EXPECT_EQ(model.rows_written, band(2, 26));
    EXPECT_EQ(model.cells[2][10].ch, U'T');
    EXPECT_EQ(model.cells[26][89].ch, U'B');
    int columns = 0, rows = 0;
    console_window_size(&columns, &rows);
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(rows, 30);
    EXPECT_FALSE(resize_pending);
}

TEST_F(Flush, ShrunkWindowGetsOnlyWhatFitsInIt)
{
    flush();
    term->resize(60, 20);
    resize_pending = true;
    model.columns = 60;
    model.rows = 20;
    screen_put_char(79, 10, '#', 0x07);
    screen_put_char(59, 10, '!', 0x07);
    std::string out = flush();
    EXPECT_EQ(model.rows_written, band(0, 19));
    EXPECT_EQ(model.cells[10][59].ch, U'!');  // the 80th column never overwrites the 60th
    EXPECT_EQ(out.find('#'), std::string::npos);
    EXPECT_EQ(model_text(model, 9, 0, 60), "Kestrova needs a window of at least 80x24; this one is 60x20");
    // A change elsewhere leaves the notice standing; a narrower window wraps it.
    screen_put_char(0, 9, 'x', 0x07);
    flush();
    EXPECT_EQ(model_text(model, 9, 0, 8), "Kestrova");
    term->resize(30, 10);
    model.columns = 30;
    model.rows = 10;
    resize_pending = true;
    flush();
    EXPECT_EQ(model_text(model, 4, 0, 30), "Kestrova needs a window of at ");
    EXPECT_EQ(model_text(model, 5, 0, 30), "least 80x24; this one is 30x10");
    // Grown back to the whole screen: no notice, every row repainted.
    term->resize(80, 25);
    model.columns = 80;
    model.rows = 25;
    resize_pending = true;
    flush();
    EXPECT_EQ(model.rows_written, band(0, 24));
    EXPECT_EQ(model_text(model, 9, 0, 8), "x       ");
}

TEST_F(Flush, InvalidateRewritesEverything)
{
    flush();
    screen_invalidate();
    flush();
    EXPECT_EQ(model.rows_written, band(0, 24));
    EXPECT_EQ(model.cursor_moves, 26);  // one per row and the cursor
}

TEST_F(Flush, BeepIsABelWhenSoundIsOn)
{
    settings.sound = 1;
    beep();
    EXPECT_EQ(term->take_output(), "\x07");
    settings.sound = 0;
    beep();
    EXPECT_EQ(term->take_output(), "");
}

TEST_F(Flush, EndSignalsAreNoticed)
{
    EXPECT_EQ(console_end_requested(), 0);
    kill(getpid(), SIGTERM);
    EXPECT_EQ(console_end_requested(), 1);
    key_queue_put('a');
    EXPECT_EQ(key_wait(), Key::esc);  // modal waits unwind at once
    platform_signals_reset();
    kill(getpid(), SIGHUP);
    EXPECT_EQ(console_end_requested(), 1);
    platform_signals_reset();
}

}  // namespace

namespace {

TEST_F(Flush, ExactPaletteOnlyWhereTheTerminalTakes24BitColour)
{
    flush();
    struct Row {
        const char *colorterm;
        bool wanted;
        bool exact;
    } rows[] = {
        {"truecolor", true, true}, {"24bit", true, true}, {"truecolor", false, false},
        {"256color", true, false}, {nullptr, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.colorterm != nullptr ? r.colorterm : "unset") + (r.wanted ? " wanted" : ""));
        if (r.colorterm != nullptr)
            setenv("COLORTERM", r.colorterm, 1);
        else
            unsetenv("COLORTERM");
        console_set_exact_palette(r.wanted);
        EXPECT_EQ(console_exact_palette(), r.exact);
        screen_put_char(0, 0, 'b', 0x06);
        screen_put_char(1, 0, 'w', 0xF9);
        screen_invalidate();
        std::string out = flush();
        if (r.exact) {
            EXPECT_NE(out.find("\x1b[0;38;2;170;85;0;48;2;0;0;0mb"), std::string::npos);  // brown is #AA5500
            EXPECT_NE(out.find("\x1b[38;2;85;85;255;48;2;255;255;255mw"), std::string::npos);
        } else {
            EXPECT_NE(out.find("\x1b[0;33;40mb"), std::string::npos);
            EXPECT_NE(out.find("\x1b[94;107mw"), std::string::npos);
        }
    }
    unsetenv("COLORTERM");
}

TEST_F(Flush, WithoutIceColoursABrightBackgroundBlinks)
{
    flush();
    console_set_ice_colours(false);
    screen_put_char(0, 0, 'x', 0x9E);
    screen_put_char(1, 0, 'y', 0x1E);
    std::string out = flush();
    EXPECT_NE(out.find("\x1b[0;93;44;5mx"), std::string::npos);
    EXPECT_NE(out.find("\x1b[44;25my"), std::string::npos);
    console_set_ice_colours(true);
    out = flush();  // repainted, bright again
    EXPECT_NE(out.find("\x1b[0;93;104mx"), std::string::npos);
}

}  // namespace

#include "console/pc_palette.h"

namespace {

TEST(PcPalette, XtermColoursAndTheNearestPcColour)
{
    struct Row {
        int index;
        Rgb rgb;
        int pc;
    } rows[] = {
        {3, {0xAA, 0x55, 0x00}, 6},     // the system colours are the PC ones: dark yellow is brown
        {9, {0xFF, 0x55, 0x55}, 12},    {11, {0xFF, 0xFF, 0x55}, 14},
        {16, {0x00, 0x00, 0x00}, 0},    {21, {0x00, 0x00, 0xFF}, 1},
        {196, {0xFF, 0x00, 0x00}, 4},   {208, {0xFF, 0x87, 0x00}, 6},
        {231, {0xFF, 0xFF, 0xFF}, 15},  {232, {0x08, 0x08, 0x08}, 0},
        {244, {0x80, 0x80, 0x80}, 7},   {255, {0xEE, 0xEE, 0xEE}, 15},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.index);
        Rgb c = xterm_colour(r.index);
        EXPECT_EQ(c.r, r.rgb.r);
        EXPECT_EQ(c.g, r.rgb.g);
        EXPECT_EQ(c.b, r.rgb.b);
        EXPECT_EQ(xterm_pc_colour(r.index), r.pc);
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pc_nearest_colour(kPcPalette[i].r, kPcPalette[i].g, kPcPalette[i].b), i) << i;
    EXPECT_EQ(xterm_colour(-1).r, 0);
    EXPECT_EQ(xterm_colour(256).g, 0);
}

}  // namespace
