// The widgets driven by a script of keys; the screen is read back from shadow_screen at
// each point where a widget waits for a key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/draw.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "key_script.h"

namespace {

// A test queues keys with run(), calls a widget, then reads seen[n], the screen as it stood when
// the widget asked for key n + 1. What should be gone afterwards is checked on the live
// shadow_screen against before.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The letter moves on by one per column and by three per row, so cell (0,0) is 'a', (1,0)
        // is 'b' and (0,1) is 'd'. A background put back one column or one row out of place
        // therefore fails the comparison, which a blank screen would let through.
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x)
                shadow_screen.cells[y][x] = ScreenCell{static_cast<uint8_t>('a' + (x + 3 * y) % 26), 0x07};
        // Taken after the fill, and it carries the cursor fields too, which expect_restored()
        // compares.
        before = shadow_screen;
    }
    // The size checks after a second run() in one test rely on play() starting seen afresh;
    // references into seen should not be kept across a run().
    void run(std::vector<KeyCode> keys) { script.play(std::move(keys)); }
    // Every widget leaves the screen and the cursor as it found them.
    void expect_restored()
    {
        EXPECT_EQ(memcmp(shadow_screen.cells, before.cells, sizeof before.cells), 0);
        EXPECT_EQ(shadow_screen.cursor_visible, before.cursor_visible);
        EXPECT_EQ(shadow_screen.cursor_column, before.cursor_column);
        EXPECT_EQ(shadow_screen.cursor_row, before.cursor_row);
    }
    // Once the script has run out the input ends, so the widget gets Esc, not a hang.
    ScriptedConsole script;
    // An alias, so snapshots added during a widget call show up here at once. script is declared
    // above it because members are initialised in that order.
    std::vector<ShadowScreen> &seen = script.seen;  // the screen each time a widget asked for a key
    ShadowScreen before;
};

TEST_F(Widgets, MessageBoxGeometry)
{
    // The box is open without waiting for a key, so the live screen is read instead of seen. 22
    // characters + 4 give a width of 26, hence columns 27 to 52, and one line of text gives rows 9
    // to 13.
    Popup *box = message_box_open(nullptr, "Setup written to disk.");
    EXPECT_EQ(shadow_screen.cells[9][27].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(shadow_screen.cells[9][52].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(shadow_screen.cells[13][27].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(shadow_screen.cells[13][52].ch, cp437_unicode[0xBE]);
    EXPECT_EQ(text_at(shadow_screen, 29, 11, 22), "Setup written to disk.");
    EXPECT_EQ(shadow_screen.cells[11][29].attr, 0x1E);
    // The first column to the right of the frame must still hold the background: the box draws
    // nothing beyond its border.
    EXPECT_EQ(shadow_screen.cells[9][53].ch, before.cells[9][53].ch);
    message_close(box);
    expect_restored();

    // Two lines shorter than the title: width from the title.
    box = message_box_open("A rather long title", "ab\ncd");
    // The title has 19 characters and takes 8 more columns, so w is 27, x is 26 and y is 9. The
    // text lines lie on y + 2 and y + 3, and the second line pushes the bottom border to y + 5,
    // row 14.
    int w = 19 + 8;
    int x = (80 - w) / 2;
    int y = (20 - 2) / 2;
    EXPECT_EQ(shadow_screen.cells[y][x].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(shadow_screen.cells[y][x + w - 1].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(shadow_screen.cells[y + 5][x].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(text_at(shadow_screen, x + 2, y + 3, 2), "cd");
    message_close(box);
    expect_restored();
}

TEST_F(Widgets, MessageWaitConsumesOneKey)
{
    // The second key is bait: a single snapshot in seen means that the widget asked once and did
    // not go on to 'y'.
    run({'x', 'y'});
    message_wait("Note", "Hello");
    ASSERT_EQ(seen.size(), 1u);
    // Here the title decides the width again: 4 + 8 = 12 against 5 + 4 for "Hello". The box starts
    // at column 34 and its title four columns further on.
    EXPECT_EQ(text_at(seen[0], (80 - 12) / 2 + 4, 9, 4), "Note");
    EXPECT_EQ(key_queue_count(), 0);
    expect_restored();
}

TEST_F(Widgets, AskYesNo)
{
    // The result is 1 for Yes, 0 for No and -1 for Esc, whatever the default was. Space and both
    // arrows toggle the choice: from Yes, the three of them in a row go No, Yes, No, so Enter
    // gives 0. The letters answer at once in either case, without Enter.
    struct {
        const char *name;
        int default_yes;
        std::vector<KeyCode> keys;
        int result;
    } cases[] = {
        {"default No, Enter", 0, {Key::enter}, 0},
        {"default Yes, Enter", 1, {Key::enter}, 1},
        {"default No, Tab, Enter", 0, {Key::tab, Key::enter}, 1},
        {"Space and arrows switch", 1, {' ', Key::left, Key::right, Key::enter}, 0},
        {"y", 0, {'y'}, 1},
        {"N", 1, {'N'}, 0},
        {"other keys are ignored", 0, {'q', Key::f1, 'Y'}, 1},
        {"Esc", 1, {Key::esc}, -1},
    };
    for (auto &c : cases) {
        run(c.keys);
        EXPECT_EQ(ask_yes_no("Exit Kestrova?", c.default_yes), c.result) << c.name;
        expect_restored();
    }
    run({Key::enter});
    ask_yes_no("Exit Kestrova?", 0);
    ASSERT_EQ(seen.size(), 1u);
    const ShadowScreen &s = seen[0];
    // The box is 14 + 13 = 27 columns wide, from 18 to 44. It is not centred on its own width,
    // which would put it at column 26.
    int len = 14;
    EXPECT_EQ(s.cells[7][18].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(s.cells[7][18 + len + 12].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(s.cells[11][18].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(text_at(s, 20, 9, len), "Exit Kestrova?");
    EXPECT_EQ(text_at(s, 18 + len + 4, 9, 7), "Yes  No");
    EXPECT_EQ(s.cells[9][18 + len + 4].attr, 0x1F);  // Yes in the highlight
    // "Yes  No" starts at column 36, so the N stands at 41. With a default of No the selection
    // colour has to be there before any key is pressed.
    EXPECT_EQ(s.cells[9][18 + len + 9].attr, 0x30);  // No selected

    // A long question is centred: 60 + 13 = 73 columns leave 7, and half of that rounds down to
    // column 3.
    std::string sixty(60, 'q');
    run({Key::esc});
    ask_yes_no(sixty.c_str(), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cells[7][3].ch, cp437_unicode[0xD5]);
}

TEST_F(Widgets, LineEditEditing)
{
    // The cursor starts at the end and the first typed character replaces the proposal, unless an
    // editing key came before it. In "abcd", two Lefts put the cursor before 'c', Backspace takes
    // 'b' and Delete takes 'c', which leaves "ad". Insert switches to overwriting for that call
    // alone: the later case with 'z' at the start inserts again. At the limit a character is
    // refused when inserting but accepted when overwriting.
    struct {
        const char *name;
        const char *start;
        int maximum;
        std::vector<KeyCode> keys;
        const char *result;
    } cases[] = {
        {"typing replaces the proposal", "abc", 20, {'x', Key::enter}, "x"},
        {"End first keeps it", "abc", 20, {Key::end, 'x', Key::enter}, "abcx"},
        {"overwrite from Home", "abc", 20, {Key::insert, Key::home, 'x', Key::enter}, "xbc"},
        {"Backspace and Delete", "abcd", 20, {Key::left, Key::left, Key::backspace, Key::del, Key::enter}, "ad"},
        {"Backspace at the start", "ab", 20, {Key::home, Key::backspace, 'z', Key::enter}, "zab"},
        {"Ctrl-Y empties", "abc", 20, {Key::ctrl_y, 'q', Key::enter}, "q"},
        {"insert stops at the limit", "abcde", 5, {Key::end, 'x', Key::home, 'y', Key::enter}, "abcde"},
        {"overwrite at the limit", "abcde", 5, {Key::insert, Key::home, 'x', 'y', Key::enter}, "xycde"},
        {"an ignored key keeps the first-key flag", "abc", 20, {Key::fn(5), 'z', Key::enter}, "z"},
        {"Right past the end", "ab", 20, {Key::right, Key::right, 'c', Key::enter}, "abc"},
        {"high characters", "", 20, {0x82, 0xDB, Key::enter}, "\x82\xdb"},
    };
    for (auto &c : cases) {
        char buffer[64];
        // line_edit() writes its result into the buffer, so every case needs the proposal copied
        // in anew.
        snprintf(buffer, sizeof buffer, "%s", c.start);
        run(c.keys);
        EXPECT_EQ(line_edit(10, 5, 15, buffer, c.maximum, 0x70), 1) << c.name;
        EXPECT_STREQ(buffer, c.result) << c.name;
        EXPECT_EQ(shadow_screen.cursor_visible, 0);
    }
}

TEST_F(Widgets, LineEditDisplayScrollsAndMasks)
{
    // Ten characters in a field of five: the cursor is at index 10 and needs a cell of its own, so
    // the view starts at index 6. That cell is the last of the field, column 2 + 5 - 1 = 6.
    char buffer[64] = "0123456789";
    run({Key::enter});
    line_edit(2, 3, 5, buffer, 40, 0x70);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(text_at(seen[0], 2, 3, 5), "6789 ");  // the cursor sits after the end
    EXPECT_EQ(seen[0].cursor_column, 6);
    EXPECT_EQ(seen[0].cursor_visible, 1);
    EXPECT_EQ(seen[0].cells[3][2].attr, 0x70);

    run({Key::home, Key::enter});
    line_edit(2, 3, 5, buffer, 40, 0x70, 0, nullptr, true);
    // The second snapshot is the one after Home, when the view has scrolled back to index 0 and
    // the mask covers all five cells.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(text_at(seen[1], 2, 3, 5), "*****");
    EXPECT_EQ(seen[1].cursor_column, 2);
}

TEST_F(Widgets, LineEditExitModes)
{
    // The first three edits build on each other: the buffer goes from "abc" to "abcd" to "abcde",
    // and each expected text depends on the one before. Inserting or reordering a step changes the
    // later results.
    char buffer[32] = "abc";
    KeyCode last = 0;
    run({Key::end, 'd', Key::down});
    EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 1, &last), 1);
    EXPECT_EQ(last, Key::down);
    EXPECT_STREQ(buffer, "abcd");

    run({Key::end, 'e', Key::esc});
    EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 1, &last), 0);
    EXPECT_STREQ(buffer, "abcde");  // kept in exit mode 1

    run({Key::end, 'f', Key::esc});
    EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 0, &last), 0);
    EXPECT_STREQ(buffer, "abcde");  // unchanged in exit mode 0

    // In exit mode 0 Down and F3 are passed over, so last holds the Enter that really ended the
    // edit.
    run({Key::down, Key::fn(3), Key::enter});
    EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 0, &last), 1);
    EXPECT_EQ(last, Key::enter);

    for (KeyCode k : {Key::up, Key::pgup, Key::pgdn, Key::tab, Key::shift_tab}) {
        run({k});
        EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 1, &last), 1);
        EXPECT_EQ(last, k);
    }
    // Mode 2 adds these function keys to the ones that end the edit; the caller learns which it
    // was from last.
    for (KeyCode k : {Key::f1, Key::f10, Key::f11, Key::f12}) {
        run({k});
        EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 2, &last), 1);
        EXPECT_EQ(last, k);
    }
    // Last: the script runs out, the ended input gives Esc from then on.
    run({Key::f12, Key::f1});
    // Mode 1 does not end on F12 or F1, so both are used up and the Esc that follows gives the 0.
    EXPECT_EQ(line_edit(0, 0, 10, buffer, 30, 0x07, 1, &last), 0);
    EXPECT_EQ(last, Key::esc);
}

TEST_F(Widgets, PromptInput)
{
    char buffer[32] = "old";
    run({'n', 'e', 'w', Key::enter});
    EXPECT_EQ(prompt_input("Find text", "Text to find:", buffer, 30, 20), 1);
    EXPECT_STREQ(buffer, "new");
    expect_restored();
    ASSERT_FALSE(seen.empty());
    // The three candidates are 20 + 6 = 26, 13 + 4 = 17 and 9 + 10 = 19; the widest wins, and x
    // becomes 27.
    int w = 26;  // field width + 6 beats the prompt + 4 and the title + 10
    int x = (80 - w) / 2;
    EXPECT_EQ(seen[0].cells[10][x].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(seen[0].cells[15][x + w - 1].ch, cp437_unicode[0xBE]);
    EXPECT_EQ(text_at(seen[0], x + 2, 12, 13), "Text to find:");
    // The marker sits on x + 2 and the field starts at x + 4, two rows below the prompt.
    EXPECT_EQ(seen[0].cells[14][x + 2].ch, cp437_unicode[0x10]);
    EXPECT_EQ(seen[0].cells[14][x + 4].attr, 0x1F);

    // The 'z' would have replaced the whole proposal, so an intact "new" shows that Esc drops the
    // edit.
    run({'z', Key::esc});
    EXPECT_EQ(prompt_input(nullptr, "Name:", buffer, 30, 20), 0);
    EXPECT_STREQ(buffer, "new");
    expect_restored();
}

// An ampersand marks the next character as the hot key and is not drawn: "e&Xit" shows as "eXit"
// and answers to x.
const char *const kDownload[] = {"&Close", "&Pause", "&Unpause", "e&Xit"};

TEST_F(Widgets, MenuHotKeys)
{
    // A marked hot key chooses at once, in either case and from any selection; no Enter follows
    // it.
    run({'x'});
    EXPECT_EQ(menu_choose("Transfer", kDownload, 4, 0, nullptr), 3);
    expect_restored();
    run({'P'});
    EXPECT_EQ(menu_choose(nullptr, kDownload, 4, 3, nullptr), 1);

    // Without marks the first letter counts, and Send and Setup share theirs. From Send one 's'
    // moves to Setup (2), a second wraps round to Send (0), and Enter is still needed. Keys that
    // match nothing leave the selection alone.
    const char *const same[] = {"Send", "Receive", "Setup", "Quit"};
    run({'s', Key::enter});
    EXPECT_EQ(menu_choose(nullptr, same, 4, 0, nullptr), 2);  // after the selection first
    run({'s', 's', Key::enter});
    EXPECT_EQ(menu_choose(nullptr, same, 4, 0, nullptr), 0);
    run({'z', ' ', Key::enter});
    EXPECT_EQ(menu_choose(nullptr, same, 4, 1, nullptr), 1);
    run({Key::esc});
    EXPECT_EQ(menu_choose(nullptr, same, 4, 1, nullptr), -1);
    expect_restored();
}

TEST_F(Widgets, MenuLayoutAndDrawing)
{
    run({Key::enter});
    EXPECT_EQ(menu_choose("Transfer", kDownload, 4, 1, "Choose:"), 1);
    ASSERT_EQ(seen.size(), 1u);
    const ShadowScreen &s = seen[0];
    int w = 19;  // "Unpause" + 8 + 4 beats "Transfer" + 10 and "Choose:"
    // Four items, two blank rows, and two more for the prompt line. That makes 8, so y is 7, and
    // the items start on y + 4 instead of y + 2.
    int inner = 4 + 2 + 2;
    int x = (80 - w) / 2;
    int y = (22 - inner) / 2;
    EXPECT_EQ(s.cells[y][x].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(s.cells[y + inner + 1][x + w - 1].ch, cp437_unicode[0xBE]);
    EXPECT_EQ(text_at(s, x + 2, y + 2, 7), "Choose:");
    EXPECT_EQ(text_at(s, x + 7, y + 4, 5), "Close");
    EXPECT_EQ(text_at(s, x + 7, y + 5, 5), "Pause");
    EXPECT_EQ(text_at(s, x + 7, y + 7, 4), "eXit");
    // The selection bar fills the whole inside of the frame, from x + 1 to x + w - 2, and not just
    // the text.
    EXPECT_EQ(s.cells[y + 5][x + 1].attr, 0x30);
    EXPECT_EQ(s.cells[y + 5][x + w - 2].attr, 0x30);
    EXPECT_EQ(s.cells[y + 4][x + 1].attr, 0x1E);
}

TEST_F(Widgets, MenuScrollsAndWraps)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("Item " + std::to_string(i));
    std::vector<const char *> items;
    for (auto &n : names)
        items.push_back(n.c_str());
    // End goes to item 29, Down wraps to 0 and Up wraps back to 29. Snapshot n shows the effect of
    // the first n keys, so seen[1] is the screen after End.
    run({Key::end, Key::down, Key::up, Key::enter});
    EXPECT_EQ(menu_choose(nullptr, items.data(), 30, 0, nullptr), 29);
    ASSERT_EQ(seen.size(), 4u);
    int x = (80 - 19) / 2;  // "Item 29" + 8 + 4
    EXPECT_EQ(seen[0].cells[0][x].ch, cp437_unicode[0xD5]);   // 24 rows from the top
    EXPECT_EQ(seen[0].cells[23][x].ch, cp437_unicode[0xD4]);
    // Seven cells are read for a six-character name, so a digit left over from "Item 10" would
    // show after scrolling back.
    EXPECT_EQ(text_at(seen[0], x + 7, 2, 7), "Item 0 ");
    EXPECT_EQ(text_at(seen[0], x + 7, 21, 7), "Item 19");
    EXPECT_EQ(text_at(seen[1], x + 7, 2, 7), "Item 10");  // End scrolled to the last
    EXPECT_EQ(text_at(seen[1], x + 7, 21, 7), "Item 29");
    EXPECT_EQ(seen[1].cells[21][x + 1].attr, 0x30);
    EXPECT_EQ(text_at(seen[2], x + 7, 2, 7), "Item 0 ");  // Down wrapped to the first
    EXPECT_EQ(seen[2].cells[2][x + 1].attr, 0x30);
    expect_restored();
}

TEST_F(Widgets, MenuPlacement)
{
    run({Key::enter});
    // The text offset counts from the frame's left edge, 2 + 3 = 5, and replaces the usual 7; a
    // width of 30 ends at column 31.
    menu_choose(nullptr, kDownload, 4, 0, nullptr, MenuPlacement{.x = 2, .y = 3, .text_offset = 3, .width = 30});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cells[3][2].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(seen[0].cells[3][31].ch, cp437_unicode[0xB8]);
    EXPECT_EQ(text_at(seen[0], 5, 5, 5), "Close");
    expect_restored();

    run({Key::enter});  // no placement: the centre
    menu_choose(nullptr, kDownload, 4, 0, nullptr);
    int x = (80 - 19) / 2;
    EXPECT_EQ(seen[0].cells[(22 - 6) / 2][x].ch, cp437_unicode[0xD5]);

    run({Key::enter});  // would not fit: the corner is ignored
    // 70 + 19 runs past column 80, and then the row is dropped along with the column: the menu is
    // back on row 8, not on 3.
    menu_choose(nullptr, kDownload, 4, 0, nullptr, MenuPlacement{.x = 70, .y = 3});
    EXPECT_EQ(seen[0].cells[(22 - 6) / 2][x].ch, cp437_unicode[0xD5]);
    run({Key::enter});  // nothing of an earlier placement stays behind
    menu_choose(nullptr, kDownload, 4, 0, nullptr);
    EXPECT_EQ(seen[0].cells[(22 - 6) / 2][x].ch, cp437_unicode[0xD5]);
}

TEST_F(Widgets, ListChoose)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back(std::string(1, static_cast<char>('a' + i % 26)) + "-entry");
    std::vector<const char *> items;
    for (auto &n : names)
        items.push_back(n.c_str());
    // The letters repeat after 26 entries, so c-entry is both 2 and 28. 'C' goes to the first and
    // 'c' on to the second.
    run({'C', 'c', Key::enter});
    EXPECT_EQ(list_choose(75, 10, "Pick", items.data(), 30, 0), 28);
    ASSERT_EQ(seen.size(), 3u);
    // 7 characters + 6. The box asked for at column 75 is pushed left to 67 so that it ends on
    // column 79.
    int w = 13;
    EXPECT_EQ(seen[0].cells[0][80 - w].ch, cp437_unicode[0xD5]);  // moved up to 0 and left to fit
    EXPECT_EQ(seen[0].cells[24][79].ch, cp437_unicode[0xBE]);
    EXPECT_EQ(text_at(seen[0], 80 - w + 3, 2, 7), "a-entry");
    EXPECT_EQ(seen[1].cells[4][80 - w + 1].attr, 0x30);  // 'C' moved to c-entry
    expect_restored();

    run({Key::pgdn, Key::up, Key::enter});
    // Three entries fit on one page: PgDn leaves the selection at 0, and Up wraps from there to
    // the last, 2.
    EXPECT_EQ(list_choose(0, 0, nullptr, items.data(), 3, 0), 2);
    run({Key::esc});
    EXPECT_EQ(list_choose(0, 0, nullptr, items.data(), 3, 0), -1);
    // An empty list gives the same -1 as Esc, so a caller cannot tell the two apart by the result.
    EXPECT_EQ(list_choose(0, 0, nullptr, items.data(), 0, 0), -1);
}

// On the 24-row screen of an 80x24 window a long list is a line shorter and its frame
// closes on the last row; a short one stays where it was asked for.
TEST_F(Widgets, ListOnA24RowScreenClosesOnItsLastRow)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back(std::string(1, static_cast<char>('a' + i % 26)) + "-entry");
    std::vector<const char *> items;
    for (auto &n : names)
        items.push_back(n.c_str());
    console_set_screen_rows(24);
    // Taken again so that expect_restored() compares with the screen as it is after the change of
    // rows.
    before = shadow_screen;
    // One script serves both lists: 't' and Enter go to the first, the last Enter to the second.
    // So seen[2] belongs to the second list.
    run({'t', Key::enter, Key::enter});
    EXPECT_EQ(list_choose(30, 10, "Pick", items.data(), 30, 0), 19);
    EXPECT_EQ(list_choose(30, 14, "Pick", items.data(), 5, 0), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].cells[0][30].ch, cp437_unicode[0xD5]);
    EXPECT_EQ(seen[0].cells[23][30].ch, cp437_unicode[0xD4]);
    EXPECT_EQ(text_at(seen[1], 33, 21, 7), "t-entry");  // the last of a page of 20 lines
    EXPECT_EQ(seen[1].cells[21][31].attr, 0x30);
    EXPECT_EQ(seen[2].cells[14][30].ch, cp437_unicode[0xD5]);
    // Five entries and four rows of frame and padding make 9, rows 14 to 22, which still fits
    // above row 24.
    EXPECT_EQ(seen[2].cells[22][30].ch, cp437_unicode[0xD4]);
    expect_restored();
}

TEST_F(Widgets, MenuBar)
{
    // The capital letter is the hot key, not the first one: "eXit" answers to x in either case and
    // not to e.
    const char *const items[] = {"Dial", "List", "eXit"};
    const char *const help[] = {"Dial the marked entries", "List the directory", "Leave"};
    EXPECT_EQ(menu_bar_hotkey(items, 3, 'd'), 0);
    EXPECT_EQ(menu_bar_hotkey(items, 3, 'X'), 2);
    EXPECT_EQ(menu_bar_hotkey(items, 3, 'x'), 2);
    EXPECT_EQ(menu_bar_hotkey(items, 3, 'e'), -1);
    EXPECT_EQ(menu_bar_hotkey(items, 3, ' '), -1);
    EXPECT_EQ(menu_bar_hotkey(items, 3, Key::alt_d), -1);

    menu_bar_draw(0, items, help, 3, 1);
    // Each item is followed by two blanks, which puts List at column 6; the bar's colour runs on
    // to column 79.
    EXPECT_EQ(text_at(shadow_screen, 0, 0, 18), "Dial  List  eXit  ");
    EXPECT_EQ(shadow_screen.cells[0][6].attr, 0x30);
    EXPECT_EQ(shadow_screen.cells[0][0].attr, 0x1E);
    EXPECT_EQ(shadow_screen.cells[0][79].attr, 0x1E);
    EXPECT_EQ(text_at(shadow_screen, 0, 1, 20), "List the directory  ");
}

TEST_F(Widgets, MessageFlashRestores)
{
    message_flash("DOORWAY mode is now OFF", 1);
    expect_restored();
}

}  // namespace
