// The hex view over the terminal: the user's terminal shows the hex lines while it is on,
// and the terminal's own screen, which went on underneath, once it is off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console_fixture.h"
#include "program_test.h"
#include "term/hex_dump.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "ui/hex_view.h"

namespace {

class HexView : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        console_use_terminal(term.slave(), term.slave());
        ASSERT_EQ(console_init(), 1);
        model.replay(term.take_output());
    }
    void TearDown() override
    {
        console_close();
        console_input_restore();
        console_input_forget();
        console_reset();
    }
    void received(const std::string &bytes)
    {
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
        hex_dump_add(HexDirection::received, data, bytes.size());
        term_write(data, bytes.size());
    }
    std::string shown(int row)
    {
        hex_view_flush();
        model.replay(term.take_output());
        std::string text;
        for (int x = 0; x < 80; ++x)
            text += static_cast<char>(model.cells[row][x].ch);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    PtyTerminal term;
    TerminalModel model;
};

}  // namespace

TEST_F(HexView, ShowsTheBytesOverTheTerminalAndGivesItBackAsItWent)
{
    received("\x1b[2J\x1b[Hfirst\r\n");
    EXPECT_EQ(shown(0), "first");

    term_hex_view_set(true);
    // (The flush steps over blanks with cursor moves, which the model leaves out.)
    std::string row = shown(0);
    EXPECT_EQ(row.rfind("RX  1b 5b 32 4a 1b 5b 48 66  69 72 73 74 0d 0a", 0), 0u) << row;
    EXPECT_EQ(row.substr(row.size() - 14), ".[2J.[Hfirst..") << row;
    const unsigned char sent[] = {'o', 'k'};
    hex_dump_add(HexDirection::sent, sent, 2);
    received("\x1b[5;1Hlater");
    row = shown(1);
    EXPECT_EQ(row.rfind("TX  6f 6b", 0), 0u) << row;
    EXPECT_EQ(row.substr(row.size() - 2), "ok") << row;
    // Sent bytes stand apart in colour too.
    EXPECT_NE(model.cells[1][0].fg, model.cells[0][0].fg);
    // The emulation went on underneath: its cursor and cells are its own.
    EXPECT_EQ(term_screen.row, 4);
    EXPECT_EQ(term_screen.column, 5);
    EXPECT_EQ(shadow_screen.cells[4][0].ch, 'l');
    EXPECT_EQ(shadow_screen.cells[0][0].ch, 'f');

    term_hex_view_set(false);
    EXPECT_EQ(shown(0), "first");
    EXPECT_EQ(shown(4), "later");
    EXPECT_EQ(shown(1), "");
}

TEST_F(HexView, TheNewestLinesFillTheTerminalsRows)
{
    term_hex_view_set(true);
    for (int i = 0; i < 40; ++i) {
        unsigned char line[kHexBytesPerLine];
        for (unsigned char &b : line)
            b = static_cast<unsigned char>('A' + i % 26);
        hex_dump_add(i % 2 ? HexDirection::sent : HexDirection::received, line, sizeof line);
    }
    int last = term_screen.rows - 1;
    EXPECT_EQ(shown(last).substr(0, 6), "TX  4e");  // line 39: 'N'
    int top = 40 - term_screen.rows;
    char expected[8];
    snprintf(expected, sizeof expected, "%s  %02x", top % 2 ? "TX" : "RX", 'A' + top % 26);
    EXPECT_EQ(shown(0).substr(0, 6), expected);
    EXPECT_EQ(shown(last + 1).find("RX"), std::string::npos);  // the status line is the status line
}
