// The setting pages, the Configure menu and the macro editor, read back from the shadow
// screen at every key wait.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console_fixture.h"
#include "ui/setup.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "os_support.h"
#include "platform/error_text.h"
#include "port/serial_port.h"
#include "setup_fixture.h"
#include "term/term_screen.h"

namespace {

// High four bits are the background, low four the foreground: 0x1E is 1 (blue) and 14 (yellow).
// The literals match the menu colours that the tests start with; once `mfore` becomes 2 the same
// cells read 0x12 instead.
constexpr int kWindow = 0x1E;  // Yellow on Blue
constexpr int kBold = 0x1F;    // White on Blue
constexpr int kBar = 0x4F;     // White on Red

// Fills a value out to the width of its field, so that a comparison also proves the rest of the
// field blank. `text` must not be longer than `width`, as the unsigned subtraction would wrap:
// padded("On", 33) is "On" and 31 spaces.
std::string padded(const std::string &text, int width)
{
    return text + std::string(static_cast<size_t>(width) - text.size(), ' ');
}

// Runs one setting page with the scripted keys and hands back its result, which the tests read as
// 1 for changed and 0 for unchanged. `group` indexes `titles`, so it must be 1 to 7; entry 0 is a
// filler because groups count from 1.
int page(int group, bool terminal_page = false)
{
    static const char *const titles[] = {"", "Terminal options", "Modem and dialing parameter setup",
                                         "Screen and color", "General options", "Filenames and paths",
                                         "Ascii transfers", "Protocol options"};
    return setup_page(group, titles[group], 40, terminal_page);
}

using SetupPages = SetupScreens;

// With no keys scripted the page still comes to its end after a single wait, so `seen` holds just
// the freshly drawn page.
TEST_F(SetupPages, TerminalOptionsLayout)
{
    // Set here because row 10 below expects "On" for it.
    settings.destbs = 1;
    run(Keys{});
    EXPECT_EQ(page(1, true), 0);
    ASSERT_EQ(key_script.seen.size(), 1u);
    const ShadowScreen &s = key_script.seen[0];
    // `cells` is indexed row first, while `text_at` takes the column first: cells[3][5] is the
    // cell where text_at(s, 5, 3, 4) starts. The CP437 codes 0xD5, 0xB8 and 0xD4 are the frame's
    // upper left, upper right and lower left corners.
    EXPECT_EQ(s.cells[1][3].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(s.cells[1][76].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(s.cells[22][3].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(text_at(s, 7, 1, 16), "Terminal options");
    EXPECT_EQ(text_at(s, 5, 3, 4), "A - ");
    EXPECT_EQ(s.cells[3][5].attr, kWindow);
    EXPECT_EQ(text_at(s, 9, 3, 66), "Port COM1   Baud 115200   Parity None   Data bits 8   Stop bits 1 ");
    EXPECT_EQ(s.cells[3][9].attr, kBold);

    struct {
        int row;
        const char *item;
        const char *value;
    } rows[] = {
        {5, "B - Default terminal type ...........", "ANSI-BBS"},
        {6, "C - Status line .....................", "Bottom"},
        {7, "D - Local echo ......................", "Off"},
        {8, "E - Add Line Feeds after CRs ........", "Off"},
        {9, "F - Strip high bit (incoming data) ..", "Off"},
        {10, "G - Received Backspace destructive ..", "On"},
        {11, "H - Backspace key sends .............", "BS"},
        {12, "I - XON/XOFF software flow control ..", "Off"},
        {13, "J - CTS/RTS hardware flow control ...", "On"},
        {14, "K - DSR/DTR hardware flow control ...", "Off"},
        {15, "L - Zmodem auto-downloads ...........", "On"},
        {16, "M - Answerback string (ENQ) .........", ""},
        {17, "N - Remote character set ............", "CP437"},
        {18, "O - Reopen a port that comes back ...", "On"},
        {19, "P - Use the window's rows (to 60) ...", "Off"},
    };
    // A label takes 37 columns from 5 to 41, column 42 is a gap, and the value field runs from 43
    // to 75, just inside the frame at 76. That gives the width 76 - 43 = 33 used for padding.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.item);
        EXPECT_EQ(text_at(s, 5, r.row, 37), r.item);
        EXPECT_EQ(s.cells[r.row][5].attr, kWindow);
        EXPECT_EQ(s.cells[r.row][42].ch, ' ');
        EXPECT_EQ(text_at(s, 43, r.row, 76 - 43), padded(r.value, 76 - 43));
        EXPECT_EQ(s.cells[r.row][43].attr, kBold);
        EXPECT_EQ(s.cells[r.row][75].attr, kBold);  // the field reaches column 75
        EXPECT_EQ(s.cells[r.row][76].ch, cp437_unicode[0xB3]);
    }
    // Columns 4 to 75 are the inside of the frame, so this proves the row between the last setting
    // and the prompt empty.
    EXPECT_EQ(text_at(s, 4, 20, 72), std::string(72, ' '));
    EXPECT_EQ(text_at(s, 5, 21, 51), "Change which setting?       (Return or Esc to exit)");
    EXPECT_EQ(s.cells[21][5].attr, kWindow);
}

// This page is wider than the terminal page: frame at columns 1 and 78, labels from 3 to 27,
// values from 29 to 77. Rows 9, 10 and 14 are left out of the table as they don't follow the one
// label, one value pattern.
TEST_F(SetupPages, ModemPageLayoutWithSeparatorAndNoConnectRows)
{
    run(Keys{});
    EXPECT_EQ(page(2), 0);
    ASSERT_EQ(key_script.seen.size(), 1u);
    const ShadowScreen &s = key_script.seen[0];
    EXPECT_EQ(s.cells[1][1].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(s.cells[1][78].ch, cp437_unicode[0xB8]);
    struct {
        int row;
        const char *item;
        const char *value;
    } rows[] = {
        {3, "A - Init string .........", "ATZ^M~~~AT&C1&D2^M"},
        {4, "B - Dialing prefix 1 ....", "ATDT"},
        {5, "C - Dialing prefix 2 ....", "ATDT*70,"},
        {6, "D - Dialing prefix 3 ....", "ATDP"},
        {7, "E - Dialing suffix ......", "^M"},
        {8, "F - Connect string ......", "CONNECT"},
        {11, "H - Hang-up string ......", "~~~+++~~~ATH0^M"},
        {12, "I - Auto answer string ..", "ATS0=1^M"},
        {13, "J - Dial cancel string ..", "^M"},
        {15, "K - Dial time ...........", "60"},
        {16, "L - Redial pause ........", "1"},
        {17, "M - Auto baud detect ....", "Off"},
        {18, "N - Drop DTR to hangup ..", "On"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.item);
        EXPECT_EQ(text_at(s, 3, r.row, 25), r.item);
        EXPECT_EQ(text_at(s, 29, r.row, 78 - 29), padded(r.value, 78 - 29));
        EXPECT_EQ(s.cells[r.row][77].attr, kBold);  // the field reaches column 77
    }
    EXPECT_EQ(text_at(s, 3, 9, 25), "G - No connect strings ..");
    // Two fields of 22 columns share the row, at 29 to 50 and 52 to 73, with a gap at 51. Reading
    // 24 columns from 29 ends on column 52, which is why the text closes with the B of "BUSY".
    EXPECT_EQ(text_at(s, 29, 9, 24), "NO CARRIER             B");
    EXPECT_EQ(text_at(s, 52, 9, 22), "BUSY                  ");
    EXPECT_EQ(text_at(s, 29, 10, 22), "VOICE                 ");
    EXPECT_EQ(text_at(s, 52, 10, 22), "NO DIAL TONE          ");
    EXPECT_EQ(text_at(s, 3, 10, 26), std::string(26, ' '));  // no letter on the second row
    EXPECT_EQ(text_at(s, 2, 14, 76), std::string(76, ' '));  // the separator
}

TEST_F(SetupPages, OtherPagesShowLabelsAsStoredAndEveryKindOfValue)
{
    // 31 is 0x1F and its low four bits are 15, so the row has to read "White".
    settings.mbord = 31;  // only the low four bits name the colour
    // A control code is shown as a caret and the character 64 above it: 17 + 64 = 81, which is
    // 'Q', hence "^Q".
    settings.apacechr = 17;
    // One script serves four page calls and their screens pile up in `seen`: 0 the colours, 1 the
    // pace character 17, 2 the character '>' with the value outside its list, 3 the pace character
    // 0.
    run(Keys{});
    page(3);
    page(6);
    settings.apacechr = '>';
    settings.aucrtrans = 9;  // outside its list
    page(6);
    settings.apacechr = 0;
    page(6);
    ASSERT_EQ(key_script.seen.size(), 4u);
    const ShadowScreen &colours = key_script.seen[0];
    EXPECT_EQ(text_at(colours, 3, 3, 30), "A - Terminal foreground ......");
    EXPECT_EQ(text_at(colours, 34, 3, 11), "Light gray ");
    EXPECT_EQ(text_at(colours, 34, 7, 6), "White ");
    EXPECT_EQ(text_at(colours, 3, 13, 30), "K - Scroll-back lines ........");
    EXPECT_EQ(text_at(colours, 34, 13, 5), "2000 ");
    EXPECT_EQ(text_at(key_script.seen[1], 3, 5, 39), "C - Pace character (wait before line) .");
    EXPECT_EQ(text_at(key_script.seen[1], 43, 5, 3), "^Q ");
    EXPECT_EQ(text_at(key_script.seen[2], 43, 5, 2), "> ");
    // An index without an entry in the list is shown as "?" and not looked up. The value column
    // belongs to the row: 42 here, 43 on the row above.
    EXPECT_EQ(text_at(key_script.seen[2], 42, 6, 2), "? ");
    EXPECT_EQ(text_at(key_script.seen[3], 43, 5, 5), "None ");
}

// A number outside its range is pulled to the nearest limit and not refused: 5000 becomes 999 and
// -5 becomes 0. Text without digits is no number at all, so "abc" leaves the 60 that was there.
TEST_F(SetupPages, NumberLimits)
{
    struct {
        const char *name;
        int group;
        char letter;
        const char *typed;
        int32_t *field;
        int expected;
    } cases[] = {
        {"dtime 0", 2, 'K', "0", &settings.dtime, 0},
        {"dtime negative", 2, 'K', "-5", &settings.dtime, 0},
        {"dtime above its limit", 2, 'K', "5000", &settings.dtime, 999},
        {"dtime without digits", 2, 'K', "abc", &settings.dtime, 60},
        {"dtime in range", 2, 'K', "45", &settings.dtime, 45},
        {"scrollback", 3, 'K', "30000", &settings.scrollback, 20000},
        {"acpacing", 6, 'A', "5000", &settings.acpacing, 1000},
        {"alpacing", 6, 'B', "500", &settings.alpacing, 100},
        {"six characters at most", 2, 'L', "1234567", &settings.ptime, 999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults, otherwise the 60 expected for "abc" would be
        // whatever the case before had left.
        settings_defaults();
        run(Keys{}.key(c.letter).text(c.typed).key(13).key(27));
        // Enter counts as a change even when the value ends up the same, as "abc" shows: the field
        // stays 60 and the page still returns 1.
        EXPECT_EQ(page(c.group), 1);
        EXPECT_EQ(*c.field, c.expected);
        EXPECT_EQ(key_script.extra_escapes, 0);
    }
    // The edit: an 8-column field in the selection colours; Esc keeps the value.
    settings_defaults();
    run(Keys{}.key('k').text("7").key(27).key(27));
    EXPECT_EQ(page(2), 0);
    EXPECT_EQ(settings.dtime, 60);
    // A screen is recorded at each wait, before the next key arrives. Screen 1 is thus the one
    // after 'k' opened the field and before "7" was typed, so the old 60 is still in it.
    const ShadowScreen &editing = key_script.seen[1];
    EXPECT_EQ(text_at(editing, 29, 15, 8), "60      ");
    EXPECT_EQ(editing.cells[15][29].attr, kBar);
    EXPECT_EQ(editing.cells[15][36].attr, kBar);
    EXPECT_EQ(editing.cells[15][37].attr, kBold);
}

// The field takes one character, a caret with a letter for a control code, or "none". "^q" gives
// 'Q' - 64 = 17 whatever the case of the letter, and "^a^bc" is cut to "^a^b", of which the
// leading "^a" gives 1.
TEST_F(SetupPages, CharacterCodeField)
{
    struct {
        const char *name;
        int start;
        Keys keys;
        int expected;
        const char *shown;
    } cases[] = {
        {"caret and a letter", 0, Keys{}.text("^q").key(13), 17, "^Q "},
        {"none in any case", 17, Keys{}.text("nONe").key(13), 0, "None"},
        {"empty", 17, Keys{}.key(Key::ctrl_y).key(13), 0, "None"},
        {"a character", 0, Keys{}.text(">").key(13), '>', "> "},
        {"only the first character counts", 0, Keys{}.text("ab").key(13), 'a', "a "},
        {"a caret alone", 0, Keys{}.text("^").key(13), '^', "^ "},
        {"four characters at most", 0, Keys{}.text("^a^bc").key(13), 1, "^A "},
        {"Esc keeps it", 17, Keys{}.text(">").key(27), 17, "^Q "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.apacechr = c.start;
        // 'C' opens the field, the case's own keys edit and close it with Enter or Esc, and the
        // final 27 closes the page.
        Keys keys = Keys{}.key('C');
        keys.list.insert(keys.list.end(), c.keys.list.begin(), c.keys.list.end());
        run(keys.key(27));
        page(6);
        EXPECT_EQ(settings.apacechr, c.expected);
        ASSERT_GE(key_script.seen.size(), 2u);
        // The last recorded screen was taken just before the closing Esc, when the edit was over,
        // so it shows how the page redraws the stored value.
        EXPECT_EQ(text_at(key_script.seen.back(), 43, 5, static_cast<int>(strlen(c.shown))), c.shown);
        EXPECT_EQ(key_script.extra_escapes, 0);
    }
}

TEST_F(SetupPages, StringOnOffChoiceAndColourEdits)
{
    // Text typed straight after a field opens replaces the old content, so `minit` becomes "ATZ"
    // and not an extension of the long default. The Esc in B drops "XX", but the change in A is
    // enough for the page to return 1.
    run(Keys{}.key('a').text("ATZ").key(13).key('b').text("XX").key(27).key(27));
    EXPECT_EQ(page(2), 1);
    EXPECT_STREQ(settings.minit, "ATZ");
    EXPECT_STREQ(settings.dpref, "ATDT");
    EXPECT_EQ(key_script.seen[1].cells[3][29].attr, kBar);  // edited in the selection colours
    EXPECT_EQ(key_script.seen[1].cells[3][77].attr, kBar);

    // A string is cut to its row's limit.
    run(Keys{}.key('M').text(std::string(60, 'x')).key(13).key(27));
    EXPECT_EQ(page(1, true), 1);
    EXPECT_EQ(std::string(settings.ansback), std::string(47, 'x'));

    // An on/off row flips at its letter without Enter, so the very next screen already shows "On".
    run(Keys{}.key('a').key(27));
    EXPECT_EQ(page(4), 1);
    EXPECT_EQ(settings.alarm, 1);
    EXPECT_EQ(text_at(key_script.seen[1], 36, 3, 3), "On ");

    // A choice: a list without a title at the value column, one row above the item.
    run(Keys{}.key('B').key(Key::down).key(13).key(27));
    EXPECT_EQ(page(1, true), 1);
    EXPECT_EQ(settings.terminal, 2);
    EXPECT_EQ(key_script.seen[1].cells[4][43].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(text_at(key_script.seen[1], 46, 8, 5), "VT102");
    EXPECT_EQ(text_at(key_script.seen[3], 43, 5, 6), "VT102 ");

    run(Keys{}.key('B').key(27).key(27));
    EXPECT_EQ(page(1, true), 0);
    EXPECT_EQ(settings.terminal, 2);

    // A colour: the list "Colour" four rows above the item, the current colour selected.
    run(Keys{}.key('c').key('G').key(13).key(27));
    EXPECT_EQ(page(3), 1);
    EXPECT_EQ(settings.mfore, 2);
    const ShadowScreen &list = key_script.seen[1];
    EXPECT_EQ(list.cells[1][34].ch, cp437_unicode[0xD5]);
    EXPECT_TRUE(text_at(list, 34, 1, 14).find("Colour") != std::string::npos);
    // Colour 0 sits on row 3, so the current colour 14 is on row 17. It carries the bar because
    // the screen was taken before 'G' moved the selection.
    EXPECT_EQ(text_at(list, 37, 3 + 14, 6), "Yellow");
    EXPECT_EQ(list.cells[3 + 14][37].attr, kBar);
}

// Enter stores a string and moves on to the next of the four; Esc drops the one being edited and
// skips the rest, but the strings stored before it stay. Here A and B are kept while C and the
// fourth field change nothing.
TEST_F(SetupPages, NoConnectStrings)
{
    run(Keys{}.key('G').text("A").key(13).text("B").key(13).text("C").key(27).key(27));
    EXPECT_EQ(page(2), 1);
    EXPECT_STREQ(settings.busy[0], "A");
    EXPECT_STREQ(settings.busy[1], "B");
    EXPECT_STREQ(settings.busy[2], "VOICE");
    EXPECT_STREQ(settings.busy[3], "NO DIAL TONE");
    // Each is edited in its own 22-column field.
    EXPECT_EQ(key_script.seen[1].cells[9][29].attr, kBar);
    EXPECT_EQ(key_script.seen[1].cells[9][50].attr, kBar);
    EXPECT_EQ(key_script.seen[1].cells[9][51].attr, kWindow);  // the gap between the two fields
    EXPECT_EQ(key_script.seen[1].cells[9][52].attr, kBold);
    // Screen 1 has the first field open, 2 follows the typed A, and 3 has the second field open
    // after Enter. By the same count screen 5 shows the third, at the start of row 10.
    EXPECT_EQ(key_script.seen[3].cells[9][52].attr, kBar);
    EXPECT_EQ(key_script.seen[3].cells[9][73].attr, kBar);
    EXPECT_EQ(key_script.seen[5].cells[10][29].attr, kBar);

    // The first part left "A" in the first string, so the defaults must come back before "NO
    // CARRIER" can be expected.
    settings_defaults();
    run(Keys{}.key('G').text("X").key(27).key(27));
    EXPECT_EQ(page(2), 0);
    EXPECT_STREQ(settings.busy[0], "NO CARRIER");

    run(Keys{}.key('G').text(std::string(30, 'a')).key(13).text("b").key(13).text("c").key(13).text("d").key(13)
            .key(27));
    EXPECT_EQ(page(2), 1);
    // The stored string stops at 21 characters, one less than the 22 columns of its field.
    EXPECT_EQ(std::string(settings.busy[0]), std::string(21, 'a'));
    EXPECT_STREQ(settings.busy[3], "d");
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(SetupPages, TerminalOptionsTakeEffectAtOnce)
{
    // Up moves the status line choice from "Bottom" to entry 0, End takes the last terminal type,
    // 4. Besides `settings`, the running terminal and the serial port must follow; without a
    // status line the terminal has 25 rows.
    run(Keys{}.key('c').key(Key::up).key(13).key('i').key('b').key(Key::end).key(13).key(27));
    EXPECT_EQ(page(1, true), 1);
    EXPECT_EQ(settings.statline, 0);
    EXPECT_EQ(term_screen.rows, 25);
    EXPECT_EQ(settings.xonxoff, 1);
    EXPECT_EQ(serial_port.xonxoff, 1);
    EXPECT_EQ(settings.terminal, 4);
    EXPECT_EQ(term_screen.emulation, 4);

    // A opens the Comm Parameters screen and counts as a change; other keys do nothing.
    run(Keys{}.key('z').key(Key::f1).key('a').key(27).key(27));
    EXPECT_EQ(page(1, true), 1);
    // 'z' and F1 each cost one wait without opening anything, so the screen opened by 'a' is
    // number 3. Number 4 is the page again, after the first Esc.
    int comm = first_seen("Comm Parameters");
    EXPECT_EQ(comm, 3);
    EXPECT_TRUE(screen_shows(key_script.seen[4], "Terminal options"));
    EXPECT_EQ(key_script.extra_escapes, 0);

    // The same two keys without 'a' return 0, which pins the 1 above on the visit to that screen.
    run(Keys{}.key('z').key(Key::f1).key(27));
    EXPECT_EQ(page(1, true), 0);
}

// As after dialling an entry: the call is VT52 with Add LF; the page shows and edits the
// defaults, and each edit made there reaches the call too, the rest of the call staying.
TEST_F(SetupPages, TerminalOptionsChangeTheCallAndTheDefaults)
{
    // `session` holds what the current call uses, `settings` the stored defaults. They are set
    // apart here so that a page mixing the two up is noticed.
    session.terminal = emulation_vt52;
    session.addlf = 1;
    session.echo = 0;
    // Brings the terminal itself into the call's state; the check further down that it is still
    // VT52 means nothing without this.
    term_set_emulation(session.terminal);
    run(Keys{}.key('d').key(27));
    EXPECT_EQ(page(1, true), 1);
    EXPECT_EQ(text_at(key_script.seen[0], 43, 5, 8), "ANSI-BBS");  // the default, not the call's
    EXPECT_EQ(settings.echo, 1);
    EXPECT_EQ(session.echo, 1);
    EXPECT_EQ(session.terminal, emulation_vt52);
    EXPECT_EQ(term_screen.emulation, emulation_vt52);
    // Only the edited setting may be carried over. Copying the defaults wholesale would clear the
    // call's Add LF, and copying the other way would set it in the defaults.
    EXPECT_EQ(session.addlf, 1);
    EXPECT_EQ(settings.addlf, 0);

    // Choosing the value the default already has still makes it the call's.
    run(Keys{}.key('b').key(13).key(27));
    EXPECT_EQ(page(1, true), 1);
    EXPECT_EQ(settings.terminal, emulation_ansi_bbs);
    EXPECT_EQ(session.terminal, emulation_ansi_bbs);
    EXPECT_EQ(term_screen.emulation, emulation_ansi_bbs);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

// The call's line and terminal never reach the settings file, however it is written.
TEST_F(SetupPages, WritingTheSettingsAfterADialWritesTheDefaults)
{
    // Baud, parity, data bits, terminal, echo and protocol differ from the defaults expected in
    // the file, so a writer that took them from the call would be caught.
    session.baud = 2400;
    session.parity = 'E';
    session.data = 7;
    session.stop = 1;
    session.terminal = emulation_vt52;
    session.echo = 1;
    session.defproto = 1;
    // Reads the file anew at each call, as it is checked after three separate writes: from the
    // macro editor, from "Write setup to disk" and from Yes on leaving the menu.
    auto expect_defaults_in_file = [this] {
        std::string text = read_file(cfg);
        for (const char *line : {"baud=115200\r\n", "parity=\"N\"\r\n", "data=8\r\n", "stop=1\r\n",
                                 "terminal=1\r\n", "echo=Off\r\n", "defproto=6\r\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
    };

    run(Keys{}.key('1').text("AT^M").key(13).key(27).key('y'));
    macro_editor();
    ASSERT_TRUE(path_exists(cfg));
    EXPECT_NE(read_file(cfg).find("macro1=\"AT^M\"\r\n"), std::string::npos);
    expect_defaults_in_file();

    run(Keys{}.key('g').key('a').key(27).key('w').key(27));
    setup_menu();
    EXPECT_NE(read_file(cfg).find("alarm=On\r\n"), std::string::npos);
    expect_defaults_in_file();

    // The alarm was switched on by the script before, so the same 'a' now turns it off. That lets
    // the file prove that this second write took place.
    run(Keys{}.key('g').key('a').key(27).key(27).key('y'));
    setup_menu();
    EXPECT_NE(read_file(cfg).find("alarm=Off\r\n"), std::string::npos);
    expect_defaults_in_file();
    EXPECT_EQ(session.baud, 2400);
    EXPECT_EQ(session.terminal, emulation_vt52);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(SetupPages, ConfigureMenu)
{
    // Spoils the status row first, so that a later `status_line_shown` can only be true if the row
    // was really drawn again.
    scribble_status_row();
    run(Keys{}.key(27));
    setup_menu();
    ASSERT_EQ(key_script.seen.size(), 1u);
    const ShadowScreen &s = key_script.seen[0];
    EXPECT_EQ(s.cells[5][15].ch, cp437_unicode[0xD5]);
    EXPECT_TRUE(text_at(s, 15, 5, 30).find("Configure Kestrova") != std::string::npos);
    EXPECT_EQ(text_at(s, 17, 7, 30), "Change which default settings?");
    const char *items[] = {"Screen and color",    "Terminal options", "General options", "Modem and dialing",
                           "Filenames and paths", "Ascii transfers",  "Protocol options", "Comm port setup",
                           "Write setup to disk", "Exit"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(text_at(s, 22, 9 + i, static_cast<int>(strlen(items[i]))), items[i]);
    EXPECT_EQ(s.cells[9][22].attr, kBar);
    EXPECT_FALSE(status_line_shown(s));
    EXPECT_TRUE(status_line_shown(shadow_screen));  // nothing asked, the status line redrawn
    EXPECT_FALSE(path_exists(cfg));

    // Coming back from an item, that item is selected; Exit leaves without a question.
    run(Keys{}.key('g').key(27).key('e'));
    setup_menu();
    ASSERT_EQ(key_script.seen.size(), 3u);
    EXPECT_EQ(key_script.seen[2].cells[11][22].attr, kBar);
    EXPECT_EQ(key_script.seen[2].cells[9][22].attr, kWindow);
    EXPECT_EQ(key_script.extra_escapes, 0);

    // The current port again in "Comm port setup" is no change.
    run(Keys{}.key('c').key(13).key(27));
    setup_menu();
    EXPECT_EQ(key_script.seen[1].cells[6][30].ch, cp437_unicode[0xD5]);
    EXPECT_TRUE(text_at(key_script.seen[1], 30, 6, 17).find("Comm port") != std::string::npos);
    EXPECT_EQ(first_seen("Write changes to disk?"), -1);
    EXPECT_EQ(port_is_open(), 0);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(SetupPages, ColourChangeRecoloursTheMenu)
{
    scribble_status_row();
    // Seven keys give seven screens: 0 the menu, 1 the colour page, 2 the list, 3 after 'G', 4 the
    // page after Enter, 5 the menu again and 6 the question.
    run(Keys{}.key('s').key('c').key('G').key(13).key(27).key(27).key('n'));
    setup_menu();
    EXPECT_EQ(settings.mfore, 2);
    ASSERT_EQ(key_script.seen.size(), 7u);
    EXPECT_EQ(key_script.seen[0].cells[7][17].attr, kWindow);
    EXPECT_EQ(key_script.seen[1].cells[3][3].attr, kWindow);
    // 0x12 keeps the blue background and puts colour 2 in the foreground.
    EXPECT_EQ(key_script.seen[4].cells[3][3].attr, 0x12);   // the page itself at once
    EXPECT_EQ(key_script.seen[5].cells[7][17].attr, 0x12);  // the menu again, in the new colour
    EXPECT_EQ(key_script.seen[5].cells[5][15].ch, cp437_unicode[0xD5]);
    EXPECT_TRUE(screen_shows(key_script.seen[6], "Write changes to disk?"));
    EXPECT_FALSE(path_exists(cfg));
    EXPECT_FALSE(status_line_shown(key_script.seen[4]));
    EXPECT_TRUE(status_line_shown(key_script.seen[5]));  // redrawn when the page closed
}

TEST_F(SetupPages, WriteSetupAndTheQuestionOnLeaving)
{
    // Written: the file holds the change, and leaving asks nothing.
    run(Keys{}.key('g').key('a').key(27).key('w').key(27));
    setup_menu();
    ASSERT_TRUE(path_exists(cfg));
    EXPECT_NE(read_file(cfg).find("alarm=On\r\n"), std::string::npos);
    EXPECT_EQ(first_seen("Write changes to disk?"), -1);
    EXPECT_EQ(key_script.extra_escapes, 0);

    // A change after the write asks again; No leaves the file alone, Yes writes it.
    run(Keys{}.key('g').key('b').key(27).key(27).key('n'));
    setup_menu();
    EXPECT_GE(first_seen("Write changes to disk?"), 0);
    EXPECT_NE(read_file(cfg).find("sound=On\r\n"), std::string::npos);
    run(Keys{}.key('g').key('a').key(27).key(27).key('y'));
    setup_menu();
    // Sound was switched off in the round answered with No. It reaches the file now because a
    // write stores the settings as they stand in memory, not just the latest change.
    EXPECT_NE(read_file(cfg).find("sound=Off\r\n"), std::string::npos);
    EXPECT_NE(read_file(cfg).find("alarm=Off\r\n"), std::string::npos);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

// Every way the settings are written says so when the file cannot be written: a box with
// the file and the reason; the settings stay in memory for another try.
TEST_F(SetupPages, EverySaveThatFailsSaysSo)
{
    // A regular file where the data folder should be: not writable even for root.
    write_file(dir.file("data"), "not a folder");
    std::string unwritable = dir.file("data/KESTROVA.CFG");
    struct Case {
        const char *what;
        Keys keys;
        bool macros;
    } cases[] = {
        {"Write setup to disk", Keys{}.key('g').key('a').key(27).key('w').key(' ').key(27).key('n'), false},
        {"Yes to Write changes to disk?", Keys{}.key('g').key('a').key(27).key(27).key('y').key(' '), false},
        {"the macro editor", Keys{}.key('3').text("AT^M").key(13).key(27).key('y').key(' '), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings_path = unwritable;
        // The cases run on the same settings and two of them flip the alarm, first one way and
        // then back. Comparing with the value just before the run holds for both.
        int alarm = settings.alarm;
        run(c.keys);
        if (c.macros)
            macro_editor();
        else
            setup_menu();
        int box = first_seen("Unable to write ");
        ASSERT_GE(box, 0);
        EXPECT_TRUE(screen_shows(key_script.seen[box], "/data/KESTROVA.CFG"));
        // The expected reason is fetched from the platform for the error of a path that leads
        // through a file, since its wording differs between systems.
        EXPECT_TRUE(screen_reads(key_script.seen[box], platform_error_text(os_error_path_through_file())))
            << screen_text(key_script.seen[box]);
        EXPECT_FALSE(screen_shows(key_script.seen[box], "Setup written"));
        EXPECT_EQ(key_script.extra_escapes, 0);
        if (c.macros)
            EXPECT_STREQ(settings.macro[2], "AT^M") << "kept in memory";
        else
            EXPECT_NE(settings.alarm, alarm) << "kept in memory";
    }
    EXPECT_FALSE(path_exists(unwritable));

    // The changed flag stays set after a failed write, so leaving asks again.
    run(Keys{}.key('g').key('a').key(27).key('w').key(' ').key(27).key('n'));
    setup_menu();
    EXPECT_GE(first_seen("Write changes to disk?"), 0);
}

TEST_F(SetupPages, FilenamesPageCreatesTheTransferFolders)
{
    std::string down = dir.file("dl");
    std::string up = dir.file("ul");
    // The final 'n' declines writing the settings file, yet both folders must exist: making them
    // doesn't depend on that answer.
    run(Keys{}.key('f').key('a').text(down).key(13).key('b').text(up).key(13).key(27).key(27).key('n'));
    setup_menu();
    EXPECT_EQ(std::string(settings.downdir), path_native(down)) << "in this system's form";
    EXPECT_TRUE(dir_exists(down.c_str()));
    EXPECT_TRUE(dir_exists(up.c_str()));
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(SetupPages, MacroEditor)
{
    // Digit n edits `macro[n - 1]`, so '3' and F3 both lead to `macro[2]`. "junk" is dropped by
    // its Esc, the next Esc leaves the editor and 'n' answers the question.
    run(Keys{}.key('3').text("AT^M").key(13).key(Key::fn(3)).text("junk").key(27).key(27).key('n'));
    macro_editor();
    EXPECT_STREQ(settings.macro[2], "AT^M");
    const ShadowScreen &s = key_script.seen[0];
    EXPECT_EQ(s.cells[0][0].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(s.cells[0][79].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(s.cells[23][0].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(text_at(s, 4, 0, 20), "Keyboard definitions");
    EXPECT_EQ(text_at(s, 2, 2, 74), "Function key macros are sent to the remote system when the key is pressed.");
    EXPECT_EQ(text_at(s, 2, 3, 62), "Use ^M for Enter, ^x for Ctrl-x and ~ for a half second pause.");
    // F1 to F10 take rows 6 to 15, with the digit at column 4, the key's name at 6 and the text
    // from 13 to 76.
    EXPECT_EQ(text_at(s, 4, 6, 8), "1 F1  ..");
    EXPECT_EQ(text_at(s, 4, 15, 8), "0 F10 ..");
    EXPECT_EQ(s.cells[6][4].attr, kBold);
    EXPECT_EQ(s.cells[6][6].attr, kWindow);
    EXPECT_EQ(s.cells[6][13].attr, kBold);
    EXPECT_EQ(s.cells[6][76].attr, kBold);
    EXPECT_EQ(row_from(s, 2, 22).substr(0, 63), "Edit which key (1-9, 0 for F10)?        (Return or Esc to exit)");
    EXPECT_EQ(s.cells[22][65].ch, ' ');
    // 3 and F3 edit the same macro, in place in its row.
    EXPECT_EQ(key_script.seen[1].cells[8][13].attr, kBar);
    // Screen 1 is the open field after '3'. The four characters and Enter add five, so 6 is the
    // prompt, and F3 opens the field again on screen 7.
    int f3 = 1 + 5 + 1;  // the prompt again after "AT^M" and Enter, then F3
    EXPECT_EQ(text_at(key_script.seen[f3], 13, 8, 4), "AT^M");
    EXPECT_EQ(key_script.seen[f3].cells[8][13].attr, kBar);
    EXPECT_GE(first_seen("Write changes to disk?"), 0);
    EXPECT_FALSE(path_exists(cfg));
    EXPECT_EQ(key_script.extra_escapes, 0);
}

TEST_F(SetupPages, MacroEditorEscKeepsTextAndFlag)
{
    copy_bounded(settings.macro[4], "old", sizeof settings.macro[4]);
    // 'x' and Alt-K select no macro and must not count as a change either, or the question would
    // appear.
    run(Keys{}.key(Key::fn(5)).text("new").key(27).key('x').key(Key::alt_k).key(27));
    macro_editor();
    EXPECT_STREQ(settings.macro[4], "old");
    EXPECT_EQ(first_seen("Write changes to disk?"), -1);
    EXPECT_EQ(key_script.extra_escapes, 0);

    // 0 and F10 both select the tenth; Yes writes the file.
    run(Keys{}.key('0').text("ten").key(13).key(Key::f10).key(Key::end).text("!").key(13).key(13).key('y'));
    macro_editor();
    EXPECT_STREQ(settings.macro[9], "ten!");
    // Array index 9 is stored under the name "macro10", as the file counts from 1.
    EXPECT_NE(read_file(cfg).find("macro10=\"ten!\"\r\n"), std::string::npos);
    EXPECT_EQ(key_script.extra_escapes, 0);
}

}  // namespace

// What reaches a terminal after a page closes: the whole screen after "Screen and color",
// so frames drawn before the change take the new colours too; only the changed band after
// any other page.
namespace {

// Borrowed from the fixture, which owns the terminal. It is needed at file level because
// `collect_output` takes no arguments, and it is set just between SetUp and TearDown.
TestTerminal *pty_terminal = nullptr;
std::vector<std::string> outputs;  // what the console wrote before each key wait

// Taking the output at each wait splits it by key: entry n is what was written between key n - 1
// and key n.
void collect_output()
{
    outputs.push_back(pty_terminal->take_output());
}

// Adds a terminal behind the console, so the tests can check the bytes actually sent. The shadow
// screen can't show that, since it looks the same whether a row was sent again or not.
class SetupRepaint : public SetupScreens {
protected:
    void SetUp() override
    {
        SetupScreens::SetUp();
        term = std::make_unique<TestTerminal>();
        pty_terminal = term.get();
        // The console must be attached to the terminal before `console_init`, or its output would
        // not end up there.
        key_script.attach(term->in(), term->out());
        ASSERT_EQ(console_init(), 1);
        // Throws away what starting the console wrote. The hook is installed last for the same
        // reason: `outputs` should hold nothing but the test's own waits.
        term->take_output();
        outputs.clear();
        key_script.on_wait = collect_output;
    }
    void TearDown() override
    {
        // The hook goes first, so that no later wait calls into the terminal. The console is then
        // closed while the terminal still exists, and the borrowed pointer is cleared before its
        // owner lets go.
        key_script.on_wait = nullptr;
        console_close();
        console_input_restore();
        SetupScreens::TearDown();
        pty_terminal = nullptr;
        term.reset();
    }
    // The rows written between leaving the page and the menu's next wait.
    std::set<int> rows_after_page(KeyCode item)
    {
        outputs.clear();
        // Three keys make three waits: the menu, the page and the menu again. Entry 2 is therefore
        // what was written after the first Esc closed the page.
        run(Keys{}.key(item).key(27).key(27));
        setup_menu();
        // ASSERT_EQ can't be used in a function that returns a value, so a wrong count is only
        // recorded here. The check below then replays an empty string and doesn't read past the
        // end.
        EXPECT_EQ(outputs.size(), 3u);
        TerminalModel model;
        model.replay(outputs.size() == 3 ? outputs[2] : "");
        return model.rows_written;
    }
    std::unique_ptr<TestTerminal> term;
};

TEST_F(SetupRepaint, ScreenAndColorRepaintsEverything)
{
    // No setting is changed on either page, so the difference lies in the page alone. Rows 0 and
    // 24 are the screen's edges, which closing General options must leave untouched.
    std::set<int> general = rows_after_page('g');
    EXPECT_EQ(general.count(0), 0u);
    EXPECT_EQ(general.count(24), 0u);
    std::set<int> colours = rows_after_page('s');
    // The set holds each row once, so 25 entries mean that the whole screen was written.
    EXPECT_EQ(colours.size(), 25u);
}

}  // namespace
