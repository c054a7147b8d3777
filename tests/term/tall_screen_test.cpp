// A terminal taller than 25 rows: addressing, erasing, scrolling and reports reach its last
// row, and its height follows the window (the console's flush read back from a
// pseudo-terminal) when the tall screen setting is on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/session.h"
#include "term/remote_charset.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "base/run_state.h"
#include "platform/signals.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "console_fixture.h"
#include "term_peer.h"
#include "term_fixture.h"
#include "term_rows.h"
#include "temp_dir.h"

namespace {

TermScreen &ts = term_screen;
TermRecorder recorder;
const TermHost recorder_host = term_recorder_host(&recorder);

// A terminal on a screen of `screen_rows`, the status line on its last row.
void tall_terminal(int emulation, int screen_rows)
{
    term_layer_reset();
    session.terminal = emulation;
    settings.statline = 1;
    settings.scrollback = 100;
    recorder = TermRecorder{};
    shadow_screen_reset();
    console_set_screen_rows(screen_rows);
    term_init(&recorder_host);
    term_peer_clear();
}

void feed(const std::string &bytes)
{
    term_write(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

const std::string E = "\x1b";

struct TallCase {
    const char *name;
    int emulation;
    std::string input;
    int row;  // the cursor afterwards
    int column;
    std::vector<std::pair<int, std::string>> rows;  // row and its text, trailing blanks cut
    std::string reply;
    int scrollback_count;
};

// A 40-row screen: 39 terminal rows above the status line.
const TallCase kTallCases[] = {
    {"CupToTheLastRow", emulation_vt102, E + "[39;1Hlast", 38, 4, {{38, "last"}, {24, ""}}, "", 0},
    {"CupBeyondStopsAtTheLastRow", emulation_vt102, E + "[99;99Hx", 38, 79, {{38, std::string(79, ' ') + "x"}}, "", 0},
    {"CursorReportFromTheLastRow", emulation_vt102, E + "[99;1H" + E + "[6n", 38, 0, {}, E + "[39;1R", 0},
    {"CursorDownStopsAtTheLastRow", emulation_ansi_bbs, E + "[50B" + E + "[6n", 38, 0, {}, E + "[39;1R", 0},
    {"LineFeedOnTheLastRowScrolls", emulation_vt102, "top" + E + "[39;1Hbottom\n", 38, 6, {{0, ""}, {37, "bottom"}, {38, ""}}, "", 1},
    {"TwentyFiveLineFeedsDoNotScroll", emulation_ansi_bbs, "top" + std::string(25, '\n'), 25, 3, {{0, "top"}}, "", 0},
    {"RegionToTheLastRow", emulation_vt102, "keep" + E + "[30;39r" + E + "[30;1Hgone" + E + "[39;1Hx\n", 38, 1,
     {{0, "keep"}, {29, ""}, {37, "x"}}, "", 0},
    {"RegionResetIsTheWholeHeight", emulation_vt102, E + "[5;10r" + E + "[r" + E + "[39;1Ha\n", 38, 1, {{37, "a"}}, "", 1},
    {"EraseBelowReachesTheLastRow", emulation_vt102, E + "[39;1Hz" + E + "[38;1Hy" + E + "[20;1H" + E + "[J", 19, 0,
     {{37, ""}, {38, ""}}, "", 0},
    {"EraseLineOnTheLastRow", emulation_vt102, E + "[39;1Habc" + E + "[39;2H" + E + "[K", 38, 1, {{38, "a"}}, "", 0},
    {"InsertLineNearTheBottom", emulation_vt102, E + "[38;1HB" + E + "[39;1HA" + E + "[38;1H" + E + "[L", 37, 0,
     {{37, ""}, {38, "B"}}, "", 0},
    {"DeleteLineBringsUpABlankLastRow", emulation_vt102, E + "[39;1HA" + E + "[38;1H" + E + "[M", 37, 0, {{37, "A"}, {38, ""}}, "", 0},
    {"ScrollUpInsideTheWholeHeight", emulation_ansi_bbs, "one" + E + "[39;1Hlast" + E + "[2S", 38, 4, {{36, "last"}, {38, ""}}, "", 2},
    {"OriginModeReportsInsideTheRegion", emulation_vt102, E + "[10;39r" + E + "[?6h" + E + "[99;1H" + E + "[6n", 38, 0, {}, E + "[30;1R", 0},
    {"Vt52AddressesTheLastRow", emulation_vt52, E + "Y" + std::string(1, static_cast<char>(32 + 38)) + " v", 38, 1, {{38, "v"}}, "", 0},
    {"AvatarAddressesTheLastRow", emulation_avatar, std::string("\x16\x08") + static_cast<char>(39) + static_cast<char>(1) + "a", 38, 1,
     {{38, "a"}}, "", 0},
};

class TallStreams : public ::testing::TestWithParam<TallCase> {
protected:
    void TearDown() override { shadow_screen_reset(); }
};

TEST_P(TallStreams, WholeSplitAndByteAtATime)
{
    const TallCase &c = GetParam();
    tall_terminal(c.emulation, 40);
    ASSERT_EQ(ts.rows, 39);
    feed(c.input);
    TermSnapshot whole = term_snapshot();
    EXPECT_EQ(whole.row, c.row);
    EXPECT_EQ(whole.column, c.column);
    for (const auto &[row, text] : c.rows)
        EXPECT_EQ(trimmed_row(row), text) << "row " << row;
    EXPECT_EQ(whole.sent, c.reply);
    EXPECT_EQ(whole.count, c.scrollback_count);
    for (size_t k = 0; k <= c.input.size(); ++k) {
        tall_terminal(c.emulation, 40);
        if (k < c.input.size()) {
            feed(c.input.substr(0, k));
            feed(c.input.substr(k));
        } else {
            for (char b : c.input)
                feed(std::string(1, b));
        }
        expect_same_snapshot(whole, term_snapshot(),
                             k < c.input.size() ? "split at " + std::to_string(k) : "a byte at a time");
    }
}

INSTANTIATE_TEST_SUITE_P(FortyRows, TallStreams, ::testing::ValuesIn(kTallCases),
                         [](const ::testing::TestParamInfo<TallCase> &test) { return std::string(test.param.name); });

TEST(TallScreenModel, SizeAndScreenImageCoverEveryRow)
{
    TempDir dir;
    tall_terminal(emulation_vt102, 60);
    int columns = 0, rows = 0;
    term_size(&columns, &rows);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 59);
    copy_bounded(settings.image, dir.file("T.IMG").c_str(), sizeof settings.image);
    feed("first" + E + "[59;1Hrow 59");
    ASSERT_EQ(screen_image_save(), 1);
    std::string expected = "first\r\n";
    for (int r = 1; r < 58; ++r)
        expected += "\r\n";
    expected += "row 59\r\n\r\n";
    EXPECT_EQ(read_file(settings.image), expected);
    // The status line toggled off gives the terminal the screen's last row too.
    settings.statline = 0;
    term_apply_statline();
    term_size(&columns, &rows);
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(ts.bottom, 59);
    shadow_screen_reset();
}

// The console on a pseudo-terminal whose window the test resizes.
class TallWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_reset();
        console_input_forget();
        platform_signals_reset();
        term = std::make_unique<PtyTerminal>(80, 25);
        console_use_terminal(term->slave(), term->slave());
        ASSERT_EQ(console_init(), 1);
        tall_terminal(emulation_vt102, kScreenRows);
        settings.tallscreen = 1;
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
    void window(int columns, int rows)
    {
        term->resize(columns, rows);
        model.columns = columns;
        model.rows = rows;
        resize_pending = true;
    }
    void flush()
    {
        screen_flush();
        model.replay(term->take_output());
    }
    std::string model_row(int row, int from, int n)
    {
        std::string s;
        for (int c = from; c < from + n; ++c)
            s += static_cast<char>(cp437_from_unicode(model.cells[row][c].ch));
        return s;
    }

    std::unique_ptr<PtyTerminal> term;
    TerminalModel model;
};

TEST_F(TallWindow, HeightFollowsTheWindowBetween25And60Rows)
{
    struct Step {
        int columns, window_rows;
        int screen_rows;  // what the screen gets
    } steps[] = {{120, 40, 40}, {80, 25, 25}, {70, 20, 25}, {80, 61, 60}, {80, 30, 30}, {120, 40, 40}};
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.window_rows));
        int before = shadow_screen.rows;
        window(s.columns, s.window_rows);
        EXPECT_EQ(term_fit_window(), before != s.screen_rows ? 1 : 0);
        EXPECT_EQ(shadow_screen.rows, s.screen_rows);
        EXPECT_EQ(ts.rows, s.screen_rows - 1);
        EXPECT_EQ(ts.top, 0);
        EXPECT_EQ(ts.bottom, s.screen_rows - 2);
        int columns = 0, rows = 0;
        term_size(&columns, &rows);
        EXPECT_EQ(rows, s.screen_rows - 1);
        EXPECT_EQ(term_fit_window(), 0);  // nothing more until the window changes again
    }
    EXPECT_GE(recorder.status_changes, 5);
}

// 80x24, with the tall screen on or off: a 24-row screen, 23 terminal rows above the
// status line or 24 without it, and the flush draws it without the notice. A row less is
// too small again: the notice over a 25-row screen.
TEST_F(TallWindow, An80x24WindowGivesA24RowScreen)
{
    for (int tall : {0, 1}) {
        SCOPED_TRACE(tall != 0 ? "tall screen on" : "tall screen off");
        settings.tallscreen = tall;
        settings.statline = 1;
        window(80, 24);
        ASSERT_EQ(term_fit_window(), 1);
        EXPECT_EQ(shadow_screen.rows, 24);
        EXPECT_EQ(console_page_rows(), 24);
        int columns = 0, rows = 0;
        term_size(&columns, &rows);
        EXPECT_EQ(rows, 23);
        EXPECT_EQ(ts.bottom, 22);
        feed(E + "[2J" + E + "[99;1Hbottom");
        EXPECT_EQ(ts.row, 22);
        screen_put_text(0, shadow_screen.rows - 1, "STATUS", 0x4E);
        flush();
        EXPECT_EQ(model_row(22, 0, 6), "bottom");
        EXPECT_EQ(model_row(23, 0, 6), "STATUS");
        EXPECT_EQ(model_row(11, 0, 23), std::string(23, ' '));  // no notice

        settings.statline = 0;
        term_apply_statline();
        term_size(&columns, &rows);
        EXPECT_EQ(rows, 24);
        settings.statline = 1;
        term_apply_statline();

        window(80, 23);
        ASSERT_EQ(term_fit_window(), 1);
        EXPECT_EQ(shadow_screen.rows, 25);
        EXPECT_EQ(console_page_rows(), 25);
        flush();
        EXPECT_EQ(model_row(11, 0, 23), "Kestrova needs a window");
        window(80, 25);
        term_fit_window();
        flush();
    }
}

TEST_F(TallWindow, ShrinkingKeepsTheCursorRowAndGrowingAddsBlankRows)
{
    window(120, 40);
    ASSERT_EQ(term_fit_window(), 1);
    for (int i = 0; i < 38; ++i)
        feed("line " + std::to_string(i) + "\r\n");
    feed("prompt$ ");
    ASSERT_EQ(ts.row, 38);
    int kept = scrollback.count;
    window(80, 25);
    ASSERT_EQ(term_fit_window(), 1);
    EXPECT_EQ(ts.rows, 24);
    EXPECT_EQ(ts.row, 23);
    EXPECT_EQ(ts.column, 8);
    EXPECT_EQ(trimmed_row(23), "prompt$");
    EXPECT_EQ(trimmed_row(22), "line 37");
    EXPECT_EQ(trimmed_row(0), "line 15");
    EXPECT_EQ(scrollback.count, kept + 15);  // the rows above went to the scroll-back
    EXPECT_EQ(recorder.cursor_row, 23);

    // A cursor near the top keeps its place; the bottom rows are dropped instead.
    feed(E + "[2J" + E + "[Htop" + E + "[24;1Hbottom" + E + "[2;1H");
    window(80, 30);
    ASSERT_EQ(term_fit_window(), 1);
    EXPECT_EQ(ts.row, 1);
    EXPECT_EQ(trimmed_row(0), "top");
    EXPECT_EQ(trimmed_row(23), "bottom");
    for (int r = 24; r < 29; ++r)
        EXPECT_EQ(trimmed_row(r), "") << "row " << r;  // the status line's old row among them
    window(80, 25);
    ASSERT_EQ(term_fit_window(), 1);
    EXPECT_EQ(ts.row, 1);
    EXPECT_EQ(trimmed_row(0), "top");
    EXPECT_EQ(trimmed_row(23), "bottom");

    // A region and a saved cursor below the new height: the region is the whole height,
    // the cursor comes back inside it.
    window(80, 50);
    term_fit_window();
    feed(E + "[40;45r" + E + "[45;3H" + E + "7");
    window(80, 25);
    term_fit_window();
    EXPECT_EQ(ts.top, 0);
    EXPECT_EQ(ts.bottom, 23);
    feed(E + "8" + E + "[6n");
    EXPECT_EQ(term_peer_take(), E + "[24;3R");
}

TEST_F(TallWindow, TheFlushShowsTheTallScreenWithTheStatusLineBelowIt)
{
    window(120, 40);
    term_fit_window();
    feed(E + "[39;1Hon row 39" + E + "[1;1Htop");
    screen_put_text(0, shadow_screen.rows - 1, "STATUS", 0x4E);
    flush();
    // 40 rows fill the window's height; 80 columns sit in the middle of its 120.
    EXPECT_EQ(model_row(38, 20, 9), "on row 39");
    EXPECT_EQ(model_row(39, 20, 6), "STATUS");
    EXPECT_EQ(model_row(0, 20, 3), "top");
    EXPECT_EQ(model_row(0, 0, 20), std::string(20, ' '));

    // Off: the 80x25 screen centred in the same window.
    settings.tallscreen = 0;
    ASSERT_EQ(term_fit_window(), 1);
    EXPECT_EQ(ts.rows, 24);
    screen_put_text(0, shadow_screen.rows - 1, "STATUS", 0x4E);
    flush();
    EXPECT_EQ(model.clears, 1);
    EXPECT_EQ(model_row(7 + 24, 20, 6), "STATUS");
    EXPECT_EQ(model_row(39, 20, 6), "      ");

    // Until its height follows, a tall screen in a shorter window is cut at the bottom,
    // without the notice, as long as 80x25 fits.
    settings.tallscreen = 1;
    term_fit_window();
    flush();
    window(80, 30);
    screen_put_text(0, 5, "still drawn", 0x07);
    flush();
    EXPECT_EQ(model_row(5, 0, 11), "still drawn");
    EXPECT_EQ(model_row(0, 0, 3), "top");
    EXPECT_EQ(model.rows_written.count(29), 1u);
    EXPECT_EQ(model.rows_written.count(30), 0u);
    EXPECT_EQ(model_row(15, 0, 23), std::string(23, ' '));  // no notice over it
    ASSERT_EQ(term_fit_window(), 1);
    EXPECT_EQ(ts.rows, 29);

    // A window too small for 80x25 gets the notice, whatever the setting.
    settings.tallscreen = 1;
    window(70, 20);
    term_fit_window();
    flush();
    EXPECT_EQ(shadow_screen.rows, 25);
    EXPECT_EQ(model_row(9, 0, 23), "Kestrova needs a window");
}

}  // namespace
