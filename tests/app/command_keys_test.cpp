// The command keys on a scripted keyboard: the console writes to a test terminal, the
// screens are read back from shadow_screen each time a command waits for a key.
#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/session.h"
#include "term/remote_charset.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "console_fixture.h"
#include "key_script.h"
#include "app/command_keys.h"
#include "app/commands.h"
#include "app/main_loop.h"
#include "base/helpers.h"
#include "base/run_state.h"
#include "dialdir/dial_directory.h"
#include "modem/connection.h"
#include "modem_fixture.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "program_test.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "ui/connection_screens.h"

namespace {

class Commands : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        modem_settings_use(dir);
        fake_status = -1;
        menu_colours_for_tests();
        copy_bounded(settings.image, dir.file("KESTROVA.IMG").c_str(), sizeof settings.image);
        copy_bounded(settings.printfile, dir.file("KESTROVA.PRN").c_str(), sizeof settings.printfile);
        terminal = std::make_unique<TestTerminal>();
        script.attach_fresh(terminal->in(), terminal->out());
        ASSERT_EQ(console_init(), 1);
        terminal->discard_output();
        before = shadow_screen;
    }
    void TearDown() override
    {
        script.detach();
        line.reset();
        capture_reset();
        console_close();
        console_input_forget();
        console_reset();
        terminal.reset();
    }
    void run(std::vector<KeyCode> keys) { script.play(std::move(keys)); }
    void open_port()
    {
        line = std::make_unique<ModemLine>();
    }
    // Rows 0..23 as before the command; row 24 is the status line, which commands redraw.
    bool restored() const
    {
        return memcmp(shadow_screen.cells, before.cells, sizeof before.cells[0] * 24) == 0;
    }

    TempDir dir;
    std::unique_ptr<TestTerminal> terminal;
    std::unique_ptr<ModemLine> line;
    // Once the script has run out every wait gets Esc, so a wrong turn cannot hang.
    KeyScript script{ScriptEnd::esc};
    std::vector<ShadowScreen> &seen = script.seen;
    ShadowScreen before;
};

TEST_F(Commands, KeysOfLaterCommandsAndOthersGoToTheRemote)
{
    const KeyCode keys[] = {Key::alt_minus, Key::alt_1, Key::alt_digit(9), Key::alt_0,
                            Key::f1,    Key::f10,   'a',               Key::enter, Key::up, Key::alt_equals};
    for (KeyCode key : keys)
        EXPECT_EQ(command_dispatch(key), 0) << key;
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(restored());
}

TEST_F(Commands, TogglesShowTheirMessages)
{
    struct Case {
        const char *name;
        KeyCode key;
        bool (*state)();
        const char *on;
        const char *off;
        int x;  // the status line's field
        const char *field_on;
        const char *field_off;
    } cases[] = {
        {"echo", Key::alt_e, [] { return session.echo != 0; }, "Local echo is now ON", "Local echo is now OFF",
         28, "115200\371N81 HDX", "115200\371N81 FDX"},
        {"add LF", Key::shift_tab, [] { return session.addlf != 0; }, "Add LF is now ON", "Add LF is now OFF", 55,
         " Add LF", "       "},
        {"printer", Key::ctrl_space, [] { return printer_echo_is_on(); }, "Printer echo is now ON",
         "Printer echo is now OFF", 51, " PR", "   "},
    };
    settings.statline = 1;
    session.baud = 115200;
    session.echo = 0;
    session.addlf = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool expected : {true, false}) {
            EXPECT_EQ(command_dispatch(c.key), 1);
            EXPECT_EQ(c.state(), expected);
            EXPECT_EQ(settings.echo, 0);  // the toggles change the call, not the defaults
            EXPECT_EQ(settings.addlf, 0);
            std::string output = terminal->take_output();
            EXPECT_NE(output.find(expected ? c.on : c.off), std::string::npos);
            const char *field = expected ? c.field_on : c.field_off;
            EXPECT_EQ(text_at(shadow_screen, c.x, 24, static_cast<int>(strlen(field))), field);
            EXPECT_EQ(shadow_screen.cursor_column, term_screen.column);
            EXPECT_EQ(shadow_screen.cursor_row, term_screen.row);
        }
    }
}

TEST_F(Commands, UsageLogToggle)
{
    settings.usageon = 0;
    settings.statline = 1;
    for (int x = 0; x < 80; ++x)
        shadow_screen.cells[24][x].ch = 'z';
    EXPECT_EQ(command_dispatch(Key::alt_u), 1);
    EXPECT_EQ(settings.usageon, 1);
    EXPECT_NE(terminal->take_output().find("Usage log is now ON"), std::string::npos);
    EXPECT_EQ(command_dispatch(Key::alt_u), 1);
    EXPECT_EQ(settings.usageon, 0);
    EXPECT_NE(terminal->take_output().find("Usage log is now OFF"), std::string::npos);
    EXPECT_EQ(usage_lines(dir), (std::vector<std::string>{"Usage log opened"}));
    EXPECT_EQ(text_at(shadow_screen, 0, 24, 80), std::string(80, 'z'));  // not redrawn
}

TEST_F(Commands, StatusLineToggleTwiceLeavesItAsItWas)
{
    settings.statline = 1;
    settings.deffg = 7;
    settings.defbg = 4;
    term_init();
    ASSERT_EQ(term_screen.rows, 24);
    EXPECT_EQ(command_dispatch(Key::alt_digit(8)), 1);
    EXPECT_EQ(settings.statline, 0);
    EXPECT_EQ(term_screen.rows, 25);
    for (int x = 0; x < 80; ++x) {
        EXPECT_EQ(shadow_screen.cells[24][x].ch, ' ');
        EXPECT_EQ(shadow_screen.cells[24][x].attr, 0x47);
    }
    EXPECT_EQ(command_dispatch(Key::alt_digit(8)), 1);
    EXPECT_EQ(settings.statline, 1);
    EXPECT_EQ(term_screen.rows, 24);
    EXPECT_EQ(text_at(shadow_screen, 0, 24, 16), " Alt-Z for Help ");
}

TEST_F(Commands, HelpScreenShowsTheSummaryAndTheCurrentState)
{
    session.baud = 19200;
    session.parity = 'E';
    session.data = 7;
    session.stop = 1;
    session.echo = 1;
    session.addlf = 0;
    settings.port = 3;
    settings.usageon = 1;
    term_set_emulation(emulation_vt102);
    connection.online = 1;
    doorway_mode = true;
    ASSERT_TRUE(capture_open(dir.file("KESTROVA.CAP").c_str()));
    capture_set_paused(true);
    printer_echo_set(true);
    dialdir.dir_path = "/somewhere/VERYLONGDIRNAME.DIR";
    before = shadow_screen;

    run({Key::esc});
    EXPECT_EQ(command_dispatch(Key::alt_z), 1);
    ASSERT_EQ(seen.size(), 1u);
    const ShadowScreen &s = seen[0];
    struct Text {
        int x, y;
        const char *text;
    } texts[] = {
        {25, 1, "Kestrova v1.1 Command Summary"},
        {17, 3, "Main Functions"},
        {58, 3, "Other functions"},
        {2, 5, "Dialing directory..Alt-D"},
        {28, 5, "Queue Redial #s....Alt-Q"},
        {2, 9, "Key defs./macros...Alt-K"},
        {28, 9, "Terminal emulation.Alt-T"},
        {2, 13, "Usage Log toggle...Alt-U"},
        {28, 13, "Misc. functions....Alt-M"},
        {55, 5, "Run editor........Alt-A"},
        {55, 12, "DOORWAY mode......Alt-="},
        {55, 15, "Add LF Toggle.....S-Tab"},
        {55, 16, "Run script........Alt-N"},
        {8, 15, "Select function or press Enter for none."},
        {2, 17, "PgUp/PgDn also send/receive files.  F1-F10 send keyboard macros."},
        {4, 19, "Time .. "},
        {22, 19, " Online .... Yes"},
        {4, 21, "Baud .. 19200      Terminal .. VT102"},
        {4, 22, "Comm .. E,7,1      Port ...... COM3 (closed"},  // the line at 47 covers ')'

        {4, 23, "Echo .. On         Add LF .... Off"},
        {52, 19, "Capture ... Paused"},
        {52, 20, "Printer ... On"},
        {52, 21, "Doorway ... On"},
        {52, 22, "Usage log . On"},
        {52, 23, "Dial Dir .. VERYLONGDIRNAM "},
    };
    for (const Text &t : texts)
        EXPECT_EQ(text_at(s, t.x, t.y, static_cast<int>(strlen(t.text))), t.text) << t.y << ":" << t.x;
    char date[16];
    date_text(date);
    EXPECT_EQ(text_at(s, 4, 20, 18), std::string("Date .. ") + date);
    for (int y = 5; y <= 15; ++y)
        EXPECT_EQ(s.cells[y][53].ch, cp437_unicode[179]) << y;
    for (int y = 19; y <= 23; ++y)
        EXPECT_EQ(s.cells[y][47].ch, cp437_unicode[179]) << y;
    EXPECT_EQ(s.cells[18][0].ch, cp437_unicode[195]);
    EXPECT_EQ(s.cells[18][40].ch, cp437_unicode[196]);
    EXPECT_EQ(s.cells[18][79].ch, cp437_unicode[180]);
    EXPECT_EQ(s.cells[0][0].ch, cp437_unicode[0xD5]);  // the frame
    EXPECT_EQ(s.cells[1][25].attr, 0x1F);   // heading: mbold on mback
    EXPECT_EQ(s.cells[5][2].attr, 0x1E);    // entry: mfore on mback
    EXPECT_EQ(s.cells[5][53].attr, 0x1B);   // line: mbord on mback
    EXPECT_EQ(s.cursor_visible, 0);
    EXPECT_TRUE(restored());
}

// A command key added to the table is on the page with no more than its row: the page is
// laid out from the table's rows, here with rows added after the shipped ones.
TEST_F(Commands, HelpScreenListsAKeyAddedToTheTable)
{
    std::vector<HelpEntry> rows = command_help_entries();
    rows.push_back({Key::alt_digit(1), "First main one", HelpGroup::main});
    rows.push_back({Key::fn(11), "A label too long for its place", HelpGroup::main});
    rows.push_back({Key::alt_0, "One line too many", HelpGroup::other});
    rows.push_back({Key::alt_minus, "Not listed", HelpGroup::none});
    run({Key::esc});
    EXPECT_EQ(help_screen(rows), 0);
    ASSERT_EQ(seen.size(), 1u);
    const ShadowScreen &s = seen[0];
    struct Text {
        int x, y;
        const char *text;
    } texts[] = {
        {55, 16, "Run script........Alt-N"},  // the twelfth other line, the last
        {2, 14, "First main one.....Alt-1"},
        {28, 14, "A label too long for.F11"},  // cut, one dot kept
        {55, 15, "Add LF Toggle.....S-Tab"},  // the shipped rows stay where they were
        {28, 13, "Misc. functions....Alt-M"},
        {8, 15, "Select function or press Enter for none."},
        // no line is left for a thirteenth other entry
        {2, 17, "PgUp/PgDn also send/receive files.  F1-F10 send keyboard macros.   "},
    };
    for (const Text &t : texts)
        EXPECT_EQ(text_at(s, t.x, t.y, static_cast<int>(strlen(t.text))), t.text) << t.y << ":" << t.x;
    EXPECT_EQ(s.cells[16][53].ch, cp437_unicode[179]);
    EXPECT_FALSE(screen_shows(s, "Not listed"));
    EXPECT_FALSE(screen_shows(s, "One line too many"));
    EXPECT_FALSE(screen_shows(s, "Alt--"));
}

// On the 24-row screen of an 80x24 window the page loses the blank row under its title:
// everything below moves up one and the frame closes on the last row.
TEST_F(Commands, HelpScreenOnA24RowScreenClosesOnItsLastRow)
{
    std::vector<HelpEntry> rows = command_help_entries();
    console_set_screen_rows(24);
    before = shadow_screen;
    run({Key::esc});
    EXPECT_EQ(help_screen(rows), 0);
    ASSERT_EQ(seen.size(), 1u);
    const ShadowScreen &s = seen[0];
    struct Text {
        int x, y;
        const char *text;
    } texts[] = {
        {25, 1, "Kestrova v1.1 Command Summary"},
        {17, 2, "Main Functions"},
        {2, 4, "Dialing directory..Alt-D"},
        {28, 12, "Misc. functions....Alt-M"},
        {55, 15, "Run script........Alt-N"},  // the twelfth other line
        {8, 14, "Select function or press Enter for none."},
        {2, 16, "PgUp/PgDn also send/receive files.  F1-F10 send keyboard macros."},
        {4, 18, "Time .. "},
        {52, 22, "Dial Dir .. "},
    };
    for (const Text &t : texts)
        EXPECT_EQ(text_at(s, t.x, t.y, static_cast<int>(strlen(t.text))), t.text) << t.y << ":" << t.x;
    EXPECT_EQ(text_at(s, 1, 3, 78), std::string(78, ' '));
    EXPECT_EQ(s.cells[17][0].ch, cp437_unicode[195]);
    for (int y = 18; y <= 22; ++y)
        EXPECT_EQ(s.cells[y][47].ch, cp437_unicode[179]) << y;
    EXPECT_EQ(s.cells[23][0].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(s.cells[23][79].ch, cp437_unicode[0xBE]);
    EXPECT_EQ(memcmp(shadow_screen.cells, before.cells, sizeof before.cells[0] * 24), 0);
}

TEST_F(Commands, HelpScreenKeys)
{
    settings.statline = 1;
    struct Case {
        const char *name;
        KeyCode key;
        int statline_after;
    } cases[] = {
        {"Enter", Key::enter, 1}, {"Esc", Key::esc, 1},          {"Alt-Z", Key::alt_z, 1},
        {"letter", 'q', 1},       {"a command", Key::alt_digit(8), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.statline = 1;
        term_set_rows(24);
        before = shadow_screen;
        run({c.key});
        EXPECT_EQ(command_dispatch(Key::alt_z), 1);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(settings.statline, c.statline_after);
        if (c.statline_after == 1) {
            EXPECT_TRUE(restored());
        }
    }
}

TEST_F(Commands, ExitQuestions)
{
    struct Case {
        const char *name;
        int online;
        std::vector<KeyCode> keys;
        bool exits;
        size_t questions;
        int online_after;
    } cases[] = {
        {"No", 0, {'n'}, false, 1, 0},
        {"Esc", 0, {Key::esc}, false, 1, 0},
        {"Yes offline", 0, {'y'}, true, 1, 0},
        {"Enter is Yes", 0, {Key::enter}, true, 1, 0},
        {"online, Esc at hang-up", 1, {'y', Key::esc}, false, 2, 1},
        {"online, no hang-up", 1, {'y', 'n'}, true, 2, 1},
        {"online, hang up", 1, {'y', 'y'}, true, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run_state_reset();
        connection_state_reset();
        line.reset();
        settings.dtrhang = 0;
        copy_bounded(settings.mhang, "ATH0^M", sizeof settings.mhang);
        open_port();
        connection.online = c.online;
        run(c.keys);
        EXPECT_EQ(command_dispatch(Key::alt_x), 1);
        EXPECT_EQ(exit_requested, c.exits);
        ASSERT_EQ(seen.size(), c.questions);
        EXPECT_TRUE(screen_shows(seen[0], "Exit Kestrova?"));
        if (c.questions > 1) {
            EXPECT_TRUE(screen_shows(seen[1], "Hang-up the modem?"));
        }
        EXPECT_EQ(connection.online, c.online_after);
        EXPECT_EQ(line->received_within(c.online && c.online_after == 0 ? 300 : 20),
                  c.online && c.online_after == 0 ? "ATH0\r" : "");
        EXPECT_TRUE(restored());
    }
}

TEST_F(Commands, TerminalMenu)
{
    term_set_emulation(emulation_ansi_bbs);
    run({Key::down, Key::enter});
    EXPECT_EQ(command_dispatch(Key::alt_t), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(screen_shows(seen[0], "Terminal emulation"));
    // Placed at (30, 10), items from column 39, the current emulation selected.
    EXPECT_EQ(seen[0].cells[10][30].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(text_at(seen[0], 39, 13, 8), "ANSI-BBS");
    EXPECT_EQ(seen[0].cells[13][39].attr, 0x30);
    EXPECT_EQ(session.terminal, emulation_vt102);
    EXPECT_EQ(term_screen.emulation, emulation_vt102);
    EXPECT_EQ(settings.terminal, emulation_ansi_bbs);  // the choice is for the call; the default stays

    run({Key::up, Key::esc});
    EXPECT_EQ(command_dispatch(Key::alt_t), 1);
    EXPECT_EQ(session.terminal, emulation_vt102);
}

TEST_F(Commands, CaptureCommand)
{
    copy_bounded(settings.capfile, "SESSION.CAP", sizeof settings.capfile);
    run({Key::enter});
    EXPECT_EQ(command_dispatch(Key::alt_l), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(screen_shows(seen[0], "SESSION.CAP"));
    EXPECT_TRUE(capture_is_open());
    EXPECT_TRUE(path_exists(dir.file("SESSION.CAP")));

    struct Step {
        KeyCode key;
        bool open;
        bool paused;
    } steps[] = {{'p', true, true}, {'u', true, false}, {'x', true, false}, {Key::esc, true, false}, {'c', false, false}};
    for (const Step &step : steps) {
        run({step.key});
        EXPECT_EQ(command_dispatch(Key::alt_l), 1);
        EXPECT_TRUE(screen_shows(seen[0], "Unpause"));
        EXPECT_EQ(capture_is_open(), step.open) << step.key;
        EXPECT_EQ(capture_is_paused(), step.paused) << step.key;
    }

    copy_bounded(settings.capfile, "no/such/folder/X.CAP", sizeof settings.capfile);
    run({Key::enter, Key::esc});
    EXPECT_EQ(command_dispatch(Key::alt_l), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(screen_shows(seen[1], "Unable to open the capture file."));
    EXPECT_FALSE(capture_is_open());
    EXPECT_TRUE(restored());
}

TEST_F(Commands, PortStatusTexts)
{
    char text[200];
    port_status_text(text, sizeof text);
    EXPECT_STREQ(text, "The comm port is not open.");
    open_port();
    const std::string com1 = std::string("COM1 (") + getenv("KESTROVA_COM1") + ")";
    port_status_text(text, sizeof text);
    EXPECT_EQ(std::string(text), com1 + " is open; the modem status lines\ncannot be read on this port.");
    fake_status = 0x80 | 0x20;
    session.baud = 2400;
    session.parity = 'N';
    session.data = 8;
    session.stop = 1;
    port_status_text(text, sizeof text, read_fake_status);
    EXPECT_EQ(std::string(text), com1 +
                                     "   2400,N,8,1\n\nCarrier detect (CD) .. On\nClear to send (CTS) .. Off\n"
                                     "Data set ready (DSR) . On\nRing indicator (RI) .. Off");
    char small[12];
    port_status_text(small, sizeof small, read_fake_status);
    EXPECT_EQ(std::string(small), com1.substr(0, 11));
}

TEST_F(Commands, MiscFunctionsMenu)
{
    open_port();
    copy_bounded(settings.minit, "ATZ^M", sizeof settings.minit);
    copy_bounded(settings.autoanswer, "ATS0=1^M", sizeof settings.autoanswer);

    run({Key::enter});  // first item: the init string
    EXPECT_EQ(command_dispatch(Key::alt_m), 1);
    EXPECT_TRUE(screen_shows(seen[0], "Misc. functions"));
    EXPECT_TRUE(screen_shows(seen[0], "Send modem init string"));
    EXPECT_EQ(line->received(4), "ATZ\r");

    run({Key::down, Key::enter});  // answer mode: sent, no message
    terminal->take_output();
    EXPECT_EQ(command_dispatch(Key::alt_m), 1);
    EXPECT_EQ(line->received(7), "ATS0=1\r");
    EXPECT_EQ(terminal->take_output().find("answer incoming"), std::string::npos);

    settings.alarm = 0;
    run({Key::down, Key::down, Key::down, Key::enter});
    EXPECT_EQ(command_dispatch(Key::alt_m), 1);
    EXPECT_EQ(settings.alarm, 1);
    EXPECT_NE(terminal->take_output().find("Alarm is now ON"), std::string::npos);

    run({'p', Key::enter});
    EXPECT_EQ(command_dispatch(Key::alt_m), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(screen_shows(seen[1], "Port status"));
    EXPECT_TRUE(screen_shows(seen[1], "cannot be read on this port."));

    term_write("dirty", 5);
    run({'r'});
    EXPECT_EQ(command_dispatch(Key::alt_m), 1);
    EXPECT_EQ(term_screen.cells[0][0].ch, ' ');
    EXPECT_EQ(term_screen.column, 0);

    run({'x'});
    EXPECT_EQ(command_dispatch(Key::alt_m), 1);
    EXPECT_EQ(line->received_within(20), "");
    EXPECT_TRUE(restored());
}

TEST_F(Commands, WaitForCall)
{
    open_port();
    settings.autoanswer[0] = '\0';
    EXPECT_EQ(command_dispatch(Key::alt_w), 1);
    EXPECT_EQ(terminal->take_output(), "");
    EXPECT_EQ(line->received_within(20), "");
    copy_bounded(settings.autoanswer, "ATS0=1^M", sizeof settings.autoanswer);
    EXPECT_EQ(command_dispatch(Key::alt_w), 1);
    EXPECT_EQ(line->received(7), "ATS0=1\r");
    EXPECT_NE(terminal->take_output().find("Modem set to answer incoming calls."), std::string::npos);
}

TEST_F(Commands, LineCommands)
{
    open_port();
    copy_bounded(settings.minit, "AT&F^M", sizeof settings.minit);
    EXPECT_EQ(command_dispatch(Key::alt_g), 1);
    EXPECT_EQ(line->received(5), "AT&F\r");

    term_write("text", 4);
    EXPECT_EQ(command_dispatch(Key::alt_c), 1);
    EXPECT_EQ(term_screen.cells[0][0].ch, ' ');

    term_write("image", 5);
    EXPECT_EQ(command_dispatch(Key::alt_i), 1);
    EXPECT_EQ(read_file(dir.file("KESTROVA.IMG")).substr(0, 7), "image\r\n");

    copy_bounded(settings.mhang, "ATH^M", sizeof settings.mhang);
    settings.dtrhang = 0;
    connection.online = 1;
    EXPECT_EQ(command_dispatch(Key::alt_h), 1);
    EXPECT_EQ(line->received(4), "ATH\r");
    EXPECT_EQ(connection.online, 0);

    EXPECT_EQ(command_dispatch(Key::ctrl_end), 1);
}

TEST_F(Commands, ConnectAlarmRingsTheBell)
{
    struct Case {
        int alarm;
        int sound;
        bool bell;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}};
    for (const Case &c : cases) {
        connection_state_reset();
        settings.alarm = c.alarm;
        settings.sound = c.sound;
        terminal->take_output();
        connection_change(1, 2400, connection_screens);
        EXPECT_EQ(connection.online, 1);
        EXPECT_EQ(terminal->take_output().find('\a') != std::string::npos, c.bell) << c.alarm << c.sound;
    }
}

TEST_F(Commands, MainLoopKeys)
{
    open_port();
    copy_bounded(settings.macro[0], "ATDT5551234^M", sizeof settings.macro[0]);
    settings.macro[1][0] = '\0';
    main_loop_key(Key::f1);
    EXPECT_EQ(line->received(12), "ATDT5551234\r");
    // An empty macro leaves the key to the terminal, which sends its sequence (PF2).
    term_set_emulation(emulation_vt102);
    main_loop_key(Key::fn(2));
    EXPECT_EQ(line->received(3), "\x1bOQ");
    main_loop_key('a');
    EXPECT_EQ(line->received(1), "a");
    // In DOORWAY mode no command key works: Alt-X asks nothing and goes to the remote.
    doorway_mode = true;
    main_loop_key(Key::alt_x);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(exit_requested);
    EXPECT_NE(line->received_within(50), "");
    doorway_mode = false;
    run({'n'});
    main_loop_key(Key::alt_x);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(line->received_within(50), "");
}

// What chat mode sends for these typed bytes: BS-space-BS for a Backspace away from the
// left edge, CR LF for Enter, one byte for any other key.
size_t chat_bytes_for(const std::string &keys)
{
    size_t bytes = 0;
    int column = 2;
    for (char ch : keys) {
        if (ch == '\x7f') {
            if (column > 2) {
                --column;
                bytes += 3;
            }
        } else if (ch == '\r') {
            bytes += 2;
            column = 2;
        } else {
            bytes += 1;
            if (++column > 77)
                column = 2;
        }
    }
    return bytes;
}

// Types on the user's terminal one key at a time, each once the one before has been
// taken, while the modem side sends text and reads what the chat sends.
TEST_F(Commands, ChatMode)
{
    open_port();
    settings.statline = 1;
    term_init();
    std::string typed(76, 'A');
    typed += "hi\x7f\x7f\x7f" "b\rc\rd";
    std::string expect_sent = std::string(76, 'A') + "hi\b \b\b \bb\r\nc\r\nd";
    std::atomic<bool> failed{false};
    std::string sent;
    // Raw mode flushes what was typed before it, so it starts before the user types.
    console_input_open();
    std::thread user([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (size_t i = 0; i < typed.size(); ++i) {
            if (typed[i] == 'd') {
                std::string text = "CONNECT 2400\r\n";
                for (int n = 1; n <= 20; ++n)
                    text += "line " + std::to_string(n) + "\r\n";
                line->modem_says(text);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            terminal->type(std::string(1, typed[i]));
            // Wait until the chat has sent what the keys so far send.
            size_t want = chat_bytes_for(typed.substr(0, i + 1));
            while (sent.size() < want && std::chrono::steady_clock::now() < until)
                sent += line->received_within(5);
            if (sent.size() < want) {
                fprintf(stderr, "stuck at key %zu: sent %zu of %zu\n", i, sent.size(), want);
                failed = true;
                break;
            }
        }
        terminal->type("\x1b");
    });
    EXPECT_EQ(command_dispatch(Key::alt_y), 1);
    user.join();
    ASSERT_FALSE(failed);
    EXPECT_EQ(sent, expect_sent);

    // The chat window as last flushed.
    TerminalModel model;
    model.replay(terminal->take_output());
    auto row_text = [&](int y, int x, int w) {
        std::string out;
        for (int i = x; i < x + w; ++i)
            out += static_cast<char>(cp437_from_unicode(model.cells[y][i].ch));
        return out;
    };
    EXPECT_NE(row_text(18, 0, 80).find("Chat mode - Esc to exit"), std::string::npos);
    EXPECT_EQ(row_text(20, 1, 4), " b  ");
    EXPECT_EQ(row_text(21, 1, 4), " c  ");
    EXPECT_EQ(row_text(22, 1, 4), " d  ");

    // Received text scrolled within rows 0..17 while the window was open.
    EXPECT_EQ(connection.online, 1);
    auto term_row = [](int y) {
        std::string out;
        for (int x = 0; x < 8; ++x)
            out += static_cast<char>(cp437_from_unicode(term_screen.cells[y][x].ch));
        return out;
    };
    EXPECT_EQ(term_row(16), "line 20 ");
    EXPECT_EQ(term_row(0), "line 4  ");
    EXPECT_EQ(term_row(17), "        ");
    EXPECT_EQ(term_screen.rows, 24);
    EXPECT_EQ(row_text(16, 0, 8), "line 20 ");  // and on the screen above the window
    // The window's rows are given back; the terminal's rows show what was received.
    EXPECT_EQ(memcmp(shadow_screen.cells[18], before.cells[18], sizeof before.cells[0] * 6), 0);
    EXPECT_EQ(text_at(shadow_screen, 0, 0, 8), "line 4  ");
}

// On a tall screen the chat window sits above the status line's row, the terminal above it.
TEST_F(Commands, ChatModeOnATallScreen)
{
    script.detach();
    console_close();
    console_reset();
    terminal = std::make_unique<TestTerminal>(80, 40);
    script.attach_fresh(terminal->in(), terminal->out());
    ASSERT_EQ(console_init(), 1);
    open_port();
    settings.statline = 1;
    console_set_screen_rows(40);
    term_init();
    ASSERT_EQ(term_screen.rows, 39);
    console_input_open();
    std::string sent;
    std::thread user([&] {
        terminal->type("x");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sent.empty() && std::chrono::steady_clock::now() < until)
            sent += line->received_within(5);
        terminal->type("\x1b");
    });
    EXPECT_EQ(command_dispatch(Key::alt_y), 1);
    user.join();
    EXPECT_EQ(sent, "x");
    TerminalModel model;
    model.rows = 40;
    model.replay(terminal->take_output());
    auto row_text = [&](int y, int x, int w) {
        std::string out;
        for (int i = x; i < x + w; ++i)
            out += static_cast<char>(cp437_from_unicode(model.cells[y][i].ch));
        return out;
    };
    EXPECT_NE(row_text(33, 0, 80).find("Chat mode - Esc to exit"), std::string::npos) << row_text(33, 0, 80);
    EXPECT_EQ(row_text(35, 1, 3), " x ");
    EXPECT_EQ(term_screen.rows, 39);  // the whole height again once the window is gone
    EXPECT_EQ(term_screen.bottom, 38);
}

}  // namespace
