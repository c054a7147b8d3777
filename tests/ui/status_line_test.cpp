/*
 * Checks the status line by drawing it into the in-memory shadow screen and reading row 24 back as
 * text. Tests set global state such as the session, settings, connection and capture, call a draw
 * function, then compare column ranges. Separators stand at columns 16, 27, 43, 50, 54 and 65, so
 * the ranges given to row24 pick out single fields. The fixture resets capture and run state after
 * each test, because these globals outlive it.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/session.h"
#include "term/remote_charset.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/shadow_screen.h"
#include "base/run_state.h"
#include "platform/clock.h"
#include "modem/connection_state.h"
#include "port/line_health.h"
#include "ui/status_line.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_host.h"
#include "term/term_screen.h"
#include "program_test.h"
#include "temp_dir.h"

namespace {

// Covers the columns from `from` up to but not including `to`. The cells hold Unicode, so each is
// turned back into its CP437 byte, which lets expected strings write a separator as \xB3.
std::string row24(int from = 0, int to = 80)
{
    std::string text;
    for (int x = from; x < to; ++x)
        text.push_back(static_cast<char>(cp437_from_unicode(shadow_screen.cells[24][x].ch)));
    return text;
}

class StatusLine : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        term_screen.emulation = emulation_ansi_bbs;
    }
    void TearDown() override
    {
        capture_reset();
        run_state_reset();
    }
};

}  // namespace

TEST_F(StatusLine, LayoutAndColours)
{
    term_screen.emulation = emulation_vt102;
    session.baud = 19200;
    session.parity = 'E';
    session.data = 7;
    session.stop = 1;
    session.echo = 1;
    status_line_update();
    EXPECT_EQ(row24(0, 17), " Alt-Z for Help \xB3");
    // The literal is split after each hex escape because an escape takes in all hex digits that
    // follow it: \xB3 would swallow 19200, and \xF9 would swallow E71.
    EXPECT_EQ(row24(17, 43), " VT102    \xB3" "19200\xF9" "E71 HDX  ");
    EXPECT_EQ(row24(43, 80), "\xB3      \xB3   \xB3          \xB3 Offline      ");
    for (int x = 0; x < 80; ++x)
        EXPECT_EQ(shadow_screen.cells[24][x].attr, 4 << 4 | 14) << x;
}

TEST_F(StatusLine, OffDrawsNothing)
{
    settings.statline = 0;
    status_line_update();
    EXPECT_EQ(row24(), std::string(80, ' '));
    EXPECT_EQ(shadow_screen.cells[24][1].attr, 0x07);
}

TEST_F(StatusLine, ModesAndConnectionTime)
{
    TempDir dir;
    ASSERT_TRUE(capture_open(dir.file("c.cap").c_str()));
    session.addlf = 1;
    status_line_update();
    EXPECT_EQ(row24(44, 50), " CAP  ");
    EXPECT_EQ(row24(55, 65), " Add LF   ");
    // Pausing turns the capture field to lower case. Doorway mode shares its ten columns with Add
    // LF and wins, although addlf is still 1.
    capture_set_paused(true);
    doorway_mode = true;
    printer_echo_set(true);
    status_line_update();
    EXPECT_EQ(row24(44, 50), " cap  ");
    EXPECT_EQ(row24(51, 54), " PR");
    EXPECT_EQ(row24(55, 65), " DOORWAY  ");
    capture_close();
    printer_echo_set(false);
    status_line_update();
    EXPECT_EQ(row24(44, 50), "      ");

    connection.online = 1;
    // 65 minutes and 5 seconds must read 01:05, as seconds are dropped; the spare 5 keep the time
    // off the minute's edge.
    connection.online_since = platform_tick_ms() - (65u * 60000u + 5000u);
    status_line_update();
    EXPECT_EQ(row24(66, 80), " Online 01:05 ");
    // A three-digit hour uses up the blank that otherwise ends the 14-column field.
    connection.online_since = platform_tick_ms() - 100u * 3600000u;
    status_line_update();
    EXPECT_EQ(row24(66, 80), " Online 100:00");
}

// Characters lost on the way in are shown in the mode field, ahead of any mode, in ten columns.
TEST_F(StatusLine, LostCharactersTakeTheModeField)
{
    doorway_mode = true;
    // The three counters are summed: 9000 + 900 + 99 gives 9999, which fills the ten columns.
    // Larger totals are cut, not rounded, so 3500000 shows 3M, and the display stops at 999M.
    struct Case {
        long overrun, framing, parity;
        const char *shown;
    } cases[] = {
        {0, 0, 0, " DOORWAY  "},
        {7, 0, 0, " LOST 7   "},
        {9000, 900, 99, " LOST 9999"},
        {12345, 0, 0, " LOST 12K "},
        {999999, 0, 1, " LOST 1M  "},
        {3500000, 0, 0, " LOST 3M  "},
        {2000000000, 0, 0, " LOST 999M"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        line_health_reset(1, 100, 100, 100);  // what the driver counted before the open is not lost here
        line_health_note_counts(100 + c.overrun, 100 + c.framing, 100 + c.parity);
        status_line_update();
        EXPECT_EQ(row24(55, 65), c.shown);
    }
    line_health_reset(0, 0, 0, 0);
}

TEST_F(StatusLine, TickRedrawsAtMostOncePerSecond)
{
    status_line_tick();
    EXPECT_EQ(row24(1, 6), "Alt-Z");
    // A planted mark shows whether a later tick redraws: drawing would put the A of Alt-Z back.
    // The loop has to finish within a second of the first tick.
    shadow_screen.cells[24][1].ch = '#';
    for (int i = 0; i < 25; ++i)
        status_line_tick();
    EXPECT_EQ(shadow_screen.cells[24][1].ch, '#');
}

TEST_F(StatusLine, TakesRowTwentyFourBackWhenTheTerminalResets)
{
    // As the program's start-up gives it: the terminal's changes redraw the status line.
    static TermHost host{};
    host.status_changed = [](void *) { status_line_update(); };
    // With the status line off the terminal may use the bottom row, so the one-based position 25;5
    // lands in cell [24][4].
    settings.statline = 0;
    term_init(&host);
    static const char text[] = "\x1b[25;5Hx";
    term_write(text, sizeof text - 1);
    EXPECT_EQ(shadow_screen.cells[24][4].ch, 'x');
    settings.statline = 1;
    term_reset();
    EXPECT_EQ(term_screen.rows, 24);
    EXPECT_EQ(row24(1, 6), "Alt-Z");
    term_init();
}

// A device that went away stays named in the place of the fields until a key is pressed;
// a long name loses its middle, never the COM number or what happened.
TEST_F(StatusLine, NoticeStaysUntilSeenAndKeepsItsEnds)
{
    // The notice has 65 columns. The long text fills them exactly: one blank, the first 20
    // characters, three dots and the last 41.
    struct Case {
        std::string text;
        std::string shown;  // columns 0 to 64
    } cases[] = {
        {"COM1 (/dev/ttyKESTROVA0) was disconnected", " COM1 (/dev/ttyKESTROVA0) was disconnected"},
        {"COM2 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0) was disconnected",
         " COM2 (/dev/serial/by...ART_A50285BI-if00-port0) was disconnected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        status_line_notice(c.text.c_str());
        EXPECT_EQ(row24(0, 65), c.shown + std::string(65 - c.shown.size(), ' '));
        EXPECT_EQ(row24(65, 80), "\xB3 Offline      ");
        // An ordinary update must not wipe an unseen notice; marking it seen brings the fields
        // back without a further update call.
        status_line_update();
        EXPECT_EQ(row24(0, c.shown.size()), c.shown);
        status_line_notice_seen();
        EXPECT_EQ(row24(0, 17), " Alt-Z for Help \xB3");
    }
}
