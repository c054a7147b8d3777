// The scroll-back viewer over generated history, driven by scripted keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/cell_text.h"
#include "console/popup.h"
#include "console/widgets.h"
#include "key_script.h"
#include "temp_dir.h"
#include "term/hex_dump.h"
#include "term/term_emulate.h"
#include "ui/hex_view.h"
#include "ui/scrollback_viewer.h"
#include "term/term_screen.h"
#include "program_test.h"

namespace {

void put_row(TermCell *row, const std::string &text, unsigned char attr)
{
    for (int c = 0; c < kTermColumns; ++c)
        row[c] = TermCell{static_cast<unsigned char>(c < static_cast<int>(text.size()) ? text[c] : ' '), attr};
}

class Viewer : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        settings.scrollback = 2000;
        settings.statline = 1;
        term_init();
        copy_bounded_image(dir.file("image.txt"));
        new_script();
    }
    // A fresh key script (which resets the console), then a pattern under everything and
    // the terminal's rows, which are the top rows of the same screen.
    void new_script()
    {
        keys.reset();
        keys = std::make_unique<ScriptedConsole>();
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x)
                shadow_screen.cells[y][x] = ScreenCell{static_cast<uint8_t>('a' + (x + 7 * y) % 26), 0x4F};
        for (int r = 0; r < term_screen.rows; ++r)
            put_row(term_screen.cells[r], "row " + std::to_string(r), 0x1E);
        shadow_screen.cursor_column = 17;
        shadow_screen.cursor_row = 9;
        shadow_screen.cursor_visible = 1;
        before = shadow_screen;
    }
    void TearDown() override
    {
        keys.reset();
        scrollback_free();
    }
    void copy_bounded_image(const std::string &path) { snprintf(settings.image, sizeof settings.image, "%s", path.c_str()); }
    // History lines "history 0" (oldest) onwards, with marks on the chosen lines.
    void fill_history(int count, const std::vector<std::pair<int, std::string>> &marks = {})
    {
        for (int i = 0; i < count; ++i) {
            std::string text = "history " + std::to_string(i);
            for (auto &m : marks)
                if (m.first == i)
                    text += m.second;
            TermCell row[kTermColumns];
            put_row(row, text, 0x07);
            scrollback_push(row);
        }
    }
    const ShadowScreen &at(size_t i) { return keys->screens().at(i); }
    std::string footer(const ShadowScreen &s) { return row_text(s, 23, 60, 20); }
    // The Line n of m text, which ends at column 78.
    std::string line_of(const ShadowScreen &s)
    {
        std::string f = row_text(s, 23, 55, 24);
        size_t at = f.find("Line");
        return at == std::string::npos ? f : f.substr(at);
    }

    TempDir dir;
    std::unique_ptr<ScriptedConsole> keys;
    ShadowScreen before;
};

TEST_F(Viewer, EmptyHistoryOpensOnTheLastRowsOfTheTerminal)
{
    scrollback_view();
    const ShadowScreen &s = at(0);
    EXPECT_EQ(line_of(s), "Line 3 of 24");
    EXPECT_EQ(s.cells[23][78].ch, '4');
    EXPECT_EQ(s.cells[23][79].ch, ' ');
    EXPECT_EQ(row_text(s, 0, 0, 6), "row 2 ");
    EXPECT_EQ(row_text(s, 21, 0, 7), "row 23 ");
    EXPECT_EQ(s.cells[0][0].attr, 0x1E);  // the stored attributes, not the viewer's
    EXPECT_EQ(s.cursor_visible, 0);
}

TEST_F(Viewer, LayoutOfTheKeyRows)
{
    scrollback_view();
    const ShadowScreen &s = at(0);
    for (int x = 0; x < 80; ++x) {
        EXPECT_EQ(s.cells[22][x].ch, cp437_unicode[0xC4]);
        EXPECT_EQ(s.cells[22][x].attr, attr_frame());
    }
    EXPECT_EQ(row_text(s, 23, 0, 48), std::string("\x18 \x19 PgUp PgDn - scroll     Home - beginning     "));
    EXPECT_EQ(row_text(s, 23, 48, 9), "End - end");
    EXPECT_EQ(s.cells[23][0].attr, attr_title());
    EXPECT_EQ(s.cells[23][14].attr, attr_window());
    EXPECT_EQ(s.cells[23][27].attr, attr_title());
    EXPECT_EQ(row_text(s, 24), std::string("F - find text     I - screen image     W - write to file") +
                                   std::string(14, ' ') + "ESC - exit");
    EXPECT_EQ(s.cells[24][70].attr, attr_title());
    EXPECT_EQ(s.cells[24][74].attr, attr_window());
}

TEST_F(Viewer, ATallScreenShowsMoreLinesWithTheKeysAtItsBottom)
{
    console_set_screen_rows(40);
    term_set_rows(39);
    for (int r = 0; r < term_screen.rows; ++r)
        put_row(term_screen.cells[r], "row " + std::to_string(r), 0x1E);
    scrollback_view();
    const ShadowScreen &s = at(0);
    EXPECT_EQ(row_text(s, 0, 0, 6), "row 2 ");
    EXPECT_EQ(row_text(s, 36, 0, 7), "row 38 ");
    EXPECT_EQ(s.cells[37][0].ch, cp437_unicode[0xC4]);
    EXPECT_NE(row_text(s, 38).find("Line 3 of 39"), std::string::npos) << row_text(s, 38);
    EXPECT_EQ(row_text(s, 39, 0, 13), "F - find text");
    EXPECT_EQ(shadow_screen.rows, 40);
    EXPECT_EQ(row_text(shadow_screen, 38, 0, 7), "row 38 ");  // given back on Esc
}

TEST_F(Viewer, MovesWithinTheHistoryAndStopsAtBothEnds)
{
    fill_history(1000);
    struct Case {
        const char *name;
        std::vector<KeyCode> keys;
        const char *line;
        const char *first_row;
    } cases[] = {
        {"opening", {}, "Line 1003 of 1024", "row 2"},
        {"home", {Key::home}, "Line 1 of 1024", "history 0"},
        {"end", {Key::home, Key::end}, "Line 1003 of 1024", "row 2"},
        {"up", {Key::up}, "Line 1002 of 1024", "row 1"},
        {"down at the end", {Key::down}, "Line 1003 of 1024", "row 2"},
        {"up at the top", {Key::home, Key::up}, "Line 1 of 1024", "history 0"},
        {"down", {Key::home, Key::down, Key::down}, "Line 3 of 1024", "history 2"},
        {"pgup", {Key::pgup}, "Line 981 of 1024", "history 980"},
        {"pgup from 15", std::vector<KeyCode>{Key::home} + std::vector<KeyCode>(15, Key::down) + std::vector<KeyCode>{Key::pgup},
         "Line 1 of 1024", "history 0"},
        {"pgup from 22", std::vector<KeyCode>{Key::home} + std::vector<KeyCode>(22, Key::down) + std::vector<KeyCode>{Key::pgup},
         "Line 1 of 1024", "history 0"},
        {"pgup from 23", std::vector<KeyCode>{Key::home} + std::vector<KeyCode>(23, Key::down) + std::vector<KeyCode>{Key::pgup},
         "Line 2 of 1024", "history 1"},
        {"pgdn", {Key::home, Key::pgdn}, "Line 23 of 1024", "history 22"},
        {"pgdn near the end", {Key::up, Key::up, Key::up, Key::pgdn}, "Line 1003 of 1024", "row 2"},
        {"other keys", {'x', Key::left, Key::f1}, "Line 1003 of 1024", "row 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        new_script();
        keys->play(c.keys);
        scrollback_view();
        const ShadowScreen &s = keys->screens().at(c.keys.size());
        EXPECT_EQ(line_of(s), c.line);
        EXPECT_EQ(row_text(s, 0, 0, static_cast<int>(strlen(c.first_row)) + 1), std::string(c.first_row) + " ");
    }
}

TEST_F(Viewer, RowsPastTheHistoryAreBlankInTheTerminalColours)
{
    scrollback_free();
    settings.scrollback = 0;
    term_init();
    term_set_rows(10);
    for (int r = 0; r < term_screen.rows; ++r)
        put_row(term_screen.cells[r], "row " + std::to_string(r), 0x1E);
    settings.deffg = 2;
    settings.defbg = 5;
    keys->play(typed("fROW 9\r") + typed("f\r"));
    scrollback_view();
    const ShadowScreen &s = at(0);
    EXPECT_EQ(line_of(s), "Line 1 of 10");
    EXPECT_EQ(row_text(s, 9, 0, 6), "row 9 ");
    EXPECT_EQ(row_text(s, 10), std::string(80, ' '));
    EXPECT_EQ(s.cells[21][79].attr, 0x52);
    // The search starts at the end of the history, not beyond it.
    const ShadowScreen &found = keys->screens().back();
    EXPECT_EQ(found.cells[9][0].attr, attr_bar());
}

TEST_F(Viewer, SearchFindsOlderLinesOneByOneWithoutRegardToCase)
{
    fill_history(1000, {{5, " xxABCxx"}, {300, " abc"}, {500, " AbC"}, {1010, " abc"}});
    // F with the text, then F three more times accepting the kept text.
    keys->play(typed("fabc\r") + typed("f\r") + typed("f\r") + typed("f\r"));
    scrollback_view();
    auto after_search = [&](int n) -> const ShadowScreen & {
        // The first F types three letters and Enter; each later one only Enter.
        return at(5 + static_cast<size_t>(n) * 2);
    };
    const ShadowScreen &first = after_search(0);
    EXPECT_EQ(line_of(first), "Line 490 of 1024");
    EXPECT_EQ(row_text(first, 11, 0, 16), "history 500 AbC ");
    for (int x = 0; x < 80; ++x)
        EXPECT_EQ(first.cells[11][x].attr, attr_bar());
    EXPECT_EQ(first.cells[10][0].attr, 0x07);
    const ShadowScreen &second = after_search(1);
    EXPECT_EQ(line_of(second), "Line 290 of 1024");
    EXPECT_EQ(row_text(second, 11, 0, 16), "history 300 abc ");
    EXPECT_EQ(second.cells[11][40].attr, attr_bar());
    const ShadowScreen &third = after_search(2);
    EXPECT_EQ(line_of(third), "Line 1 of 1024");
    EXPECT_EQ(row_text(third, 5, 0, 18), "history 5 xxABCxx ");
    EXPECT_EQ(third.cells[5][0].attr, attr_bar());
    // Nothing older: "Text not found." and the view and the mark stay.
    const ShadowScreen &fourth = after_search(3);
    EXPECT_EQ(line_of(fourth), "Line 1 of 1024");
    EXPECT_EQ(fourth.cells[5][0].attr, attr_bar());
}

TEST_F(Viewer, SearchWithoutAMatchOrCancelledChangesNothing)
{
    fill_history(100);
    keys->play(typed("fzzz\r") + std::vector<KeyCode>{'f', Key::esc} + typed("f\r"));
    scrollback_view();
    for (const ShadowScreen &s : keys->screens()) {
        if (row_text(s, 0, 0, 5) != "row 2")
            continue;
        EXPECT_EQ(line_of(s), "Line 103 of 124");
    }
    EXPECT_EQ(line_of(keys->screens().back()), "Line 103 of 124");
}

// What a UTF-8 host sent, found by what the user types: a CJK word (keys code page 437
// lacks) and a Latin word in another case.
TEST_F(Viewer, SearchFindsAnyTextAHostSent)
{
    session.charset = charset_utf8;
    std::string stream;
    for (int i = 0; i < 120; ++i) {
        stream += "line " + std::to_string(i);
        if (i == 30)
            stream += " \u65e5\u672c\u8a9e\u306e\u884c";  // a Japanese line
        if (i == 50)
            stream += " Gr\u00fc\u00dfe aus K\u00d6LN";
        if (i == 70)
            stream += " cafe\u0301 \u4e2d\u6587";
        stream += "\r\n";
    }
    term_write(stream.data(), stream.size());
    ASSERT_GT(scrollback.count, 90);
    auto found_row = [](const ShadowScreen &s) {
        for (int y = 0; y < 22; ++y)
            if (s.cells[y][0].attr == attr_bar())
                return row_text(s, y, 0, 8);
        return std::string("none");
    };
    std::vector<KeyCode> japanese = {'f', Key::unicode_char(0x65E5), Key::unicode_char(0x672C), Key::unicode_char(0x8A9E), '\r'};
    std::vector<KeyCode> koeln = std::vector<KeyCode>{'f'} + typed("k\x94ln\r");  // CP437 o-umlaut typed, capital on screen
    std::vector<KeyCode> chinese = {'f', Key::unicode_char(0x4E2D), Key::unicode_char(0x6587), '\r'};
    // Newest first: each search goes on backwards from the line it found before.
    keys->play(chinese + koeln + japanese);
    scrollback_view();
    const auto &screens = keys->screens();
    // While typed, the field shows the CJK characters in two cells each.
    bool shown = false;
    for (const ShadowScreen &s : screens)
        for (int x = 0; x + 1 < kScreenColumns && !shown; ++x)
            shown = s.cells[14][x].ch == 0x65E5 && cell_is_continuation(s.cells[14][x + 1].ch) && s.cells[14][x + 2].ch == 0x672C;
    EXPECT_TRUE(shown) << "the field drew the typed characters";
    EXPECT_EQ(found_row(screens.at(4)), "line 70 ");
    EXPECT_EQ(found_row(screens.at(10)), "line 50 ");
    EXPECT_EQ(found_row(screens.back()), "line 30 ");
}

TEST_F(Viewer, ImageAppendsTheLinesOnViewAndWriteEverything)
{
    fill_history(1000);
    write_file(settings.image, "before\r\n");
    keys->play({Key::home, 'i'});
    scrollback_view();
    std::string expected = "before\r\n";
    for (int i = 0; i < 22; ++i)
        expected += "history " + std::to_string(i) + "\r\n";
    EXPECT_EQ(read_file(settings.image), expected);

    new_script();
    keys->play({'W'});
    scrollback_view();
    std::string all = read_file(settings.image).substr(expected.size());
    size_t lines = 0;
    for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 1024u);
    EXPECT_EQ(all.rfind("history 0\r\nhistory 1\r\n", 0), 0u);
    EXPECT_NE(all.find("history 999\r\nrow 0\r\n"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 8), "row 23\r\n");  // no empty line at the end
}

TEST_F(Viewer, AnImageFileThatCannotBeOpenedIsLeftAlone)
{
    fill_history(30);
    copy_bounded_image(dir.path());  // a directory
    keys->play({'i', 'w'});
    scrollback_view();
    EXPECT_EQ(line_of(keys->screens().back()), "Line 33 of 54");
}

TEST_F(Viewer, EscGivesTheScreenAndCursorBackExactly)
{
    fill_history(1000);
    keys->play(typed("fhistory 7\r") + std::vector<KeyCode>{Key::home, Key::pgdn, Key::esc});
    scrollback_view();
    EXPECT_EQ(memcmp(shadow_screen.cells, before.cells, sizeof before.cells), 0);
    EXPECT_EQ(shadow_screen.cursor_column, 17);
    EXPECT_EQ(shadow_screen.cursor_row, 9);
    EXPECT_EQ(shadow_screen.cursor_visible, 1);
    EXPECT_EQ(scrollback.count, 1000);  // the history is not changed
}

}  // namespace

// With the hex view on, the scroll-back is the hex dump's: its lines in their colours,
// searched and written as the terminal's are; off again, the terminal's history as before.
TEST_F(Viewer, TheHexViewHasAScrollBackOfItsOwn)
{
    fill_history(50);
    for (int i = 0; i < 30; ++i) {
        std::string bytes = "line " + std::to_string(i) + "\r\n";
        hex_dump_add(HexDirection::received, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        hex_dump_add(HexDirection::sent, reinterpret_cast<const unsigned char *>("y"), 1);
    }
    term_hex_view_set(true);
    keys->play({Key::home, 'W'});
    scrollback_view();
    const ShadowScreen &s = at(0);
    EXPECT_EQ(line_of(s), "Line 39 of 60");
    EXPECT_EQ(row_text(s, 21, 0, 6), "TX  79");
    EXPECT_NE(s.cells[21][0].attr, s.cells[20][0].attr);  // sent and received apart
    EXPECT_EQ(row_text(keys->screens().at(1), 0, 0, 18), "RX  6c 69 6e 65 20");
    std::string all = read_file(settings.image);
    EXPECT_EQ(all.rfind("RX  6c 69 6e 65 20 30 0d 0a", 0), 0u) << all.substr(0, 200);
    EXPECT_NE(all.find("line 29..\r\nTX  79"), std::string::npos);
    EXPECT_EQ(all.find("history"), std::string::npos);

    term_hex_view_set(false);
    new_script();
    scrollback_view();
    EXPECT_EQ(line_of(at(0)), "Line 53 of 74");
}
