// The directory screen on a scripted keyboard, read back from shadow_screen at each key wait.
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "base/helpers.h"
#include "dialdir/dial_directory.h"
#include "dialdir/last_dial_list.h"
#include "os_support.h"
#include "platform/data_protection.h"
#include "platform/error_text.h"
#include "ui/directory_screen.h"
#include "dialer_fixture.h"
#include "ui/dialer_window.h"
#include "temp_dir.h"

namespace {

std::vector<KeyCode> typed(const std::string &text)
{
    return std::vector<KeyCode>(text.begin(), text.end());
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The list row (0-based entry index on screen) drawn in the selection colours.
int highlighted_row(const ShadowScreen &s)
{
    for (int row = 2; row <= 16; ++row)
        if (s.cells[row][1].attr == attr_bar())
            return row - 2;
    return -1;
}

// A legacy .FON file of the given names: the header, then one 86-byte record each.
std::string fon_file(const std::vector<std::string> &names)
{
    std::string f(64, '\0');
    f.replace(0, 4, "\x1a\x29\x2b\x2e");
    f[6] = static_cast<char>(names.size());
    for (const std::string &name : names) {
        std::string r(86, '\0');
        r.replace(0, name.size(), name);
        r.replace(25, 7, "5559999");
        r[44] = 8;
        r[45] = 1;
        r[67] = 'Z';
        r[71] = 1;
        f += r;
    }
    return f;
}

class DirectoryScreen : public DialerTest {
protected:
    void SetUp() override
    {
        DialerTest::SetUp();
        directory({"5551000", "5551001", "5551002"});
        dialdir.entries[0].baud = 19200;
        dialdir.entries[0].parity = 'E';
        dialdir.entries[0].data = 7;
        dialdir.entries[0].stop = 1;
        dialdir.entries[0].terminal = 2;
        dialdir.entries[1].calls = 12;
        copy_bounded(dialdir.entries[1].lastcall, "01-02-03", sizeof dialdir.entries[1].lastcall);
        dialentry_set_password(dialdir.entries[2], "hunter2");
    }
};

TEST_F(DirectoryScreen, BothViews)
{
    keys({'L', Key::esc});
    directory_screen();
    ASSERT_GE(seen.size(), 2u);
    const ShadowScreen &one = seen[0];
    EXPECT_EQ(text_at(one, 16, 1, 4), "Name");
    EXPECT_EQ(text_at(one, 52, 1, 11), "Line Format");
    EXPECT_EQ(text_at(one, 1, 2, 78), std::string("   1  Entry 1") + std::string(19, ' ') + "5551000" +
                                          std::string(12, ' ') + "19200 E\xf9" "7\xf9" "1" + std::string(4, ' ') +
                                          "VT102" + std::string(7, ' '));
    EXPECT_EQ(highlighted_row(one), 0);
    EXPECT_EQ(text_at(one, 6, 21, 36), "Directory: KESTROVA.DIR   (20 entrie");
    EXPECT_EQ(text_at(one, 0, 23, 12), "Dial  List  ");
    EXPECT_TRUE(screen_contains(one, "Dial marked (or highlight if none marked)"));
    const ShadowScreen &two = seen[1];
    EXPECT_EQ(text_at(two, 1, 1, 77), "               Name              LastCall  Total  Terminal  P  E L H  BD BK  ");
    EXPECT_EQ(text_at(two, 1, 3, 75), "   2  Entry 2                    01-02-03     12  ANSI-BBS  Z  N N N  Y  BS");
    EXPECT_TRUE(screen_contains(two, "  -  -"));
    EXPECT_TRUE(screen_contains(two, "Switch between the two list views"));
}

TEST_F(DirectoryScreen, MarksGoToTheDialerAndStayWhenNothingConnects)
{
    // No port can be opened, so the dialer reports that and gives the screen back.
    keys({' ', Key::down, ' ', 'D', Key::enter, Key::esc});
    directory_screen();
    EXPECT_EQ(last_dial_list.count, 2);
    EXPECT_EQ(last_dial_list.indices[0], 0);
    EXPECT_EQ(last_dial_list.indices[1], 2);
    EXPECT_TRUE(dialdir.marked[0] && dialdir.marked[2] && !dialdir.marked[1]);
    EXPECT_TRUE(seen_contains("Marked:"));
    EXPECT_EQ(text_at(seen[3], 14, 20, 3), "1 3");
    EXPECT_EQ(seen[3].cells[2][5].ch, cp437_unicode[16]);
    EXPECT_TRUE(seen_contains("COM1 (/nonexistent/modem) could not be opened: no such device."));
    // Unmark, then Dial passes the cursor entry alone.
    keys({'U', Key::end, 'D', Key::enter, Key::esc});
    directory_screen();
    EXPECT_FALSE(dialdir.marked[0] || dialdir.marked[2]);
    EXPECT_EQ(last_dial_list.count, 1);
    EXPECT_EQ(last_dial_list.indices[0], 19);
}

TEST_F(DirectoryScreen, ScrollingAndGoToEntry)
{
    dialdir_grow(40);
    keys({Key::pgdn, Key::pgdn, Key::pgup, Key::end, '7', Key::enter, '0', Key::enter, Key::esc});
    directory_screen();
    ASSERT_GE(seen.size(), 9u);
    EXPECT_EQ(highlighted_row(seen[1]), 14);  // entry 16, the list not yet scrolled
    EXPECT_EQ(text_at(seen[2], 1, 16, 4), "  31");
    EXPECT_EQ(text_at(seen[3], 1, 16, 4), "  30");  // the top moved up to entry 16
    EXPECT_EQ(text_at(seen[4], 1, 16, 4), "  40");
    EXPECT_TRUE(screen_contains(seen[5], "Entry number:"));
    EXPECT_EQ(text_at(seen[7], 1, 2 + highlighted_row(seen[7]), 4), "   7");
    EXPECT_EQ(text_at(seen[8], 1, 2 + highlighted_row(seen[8]), 4), "   7");
}

TEST_F(DirectoryScreen, FindWrapsAndReportsNoMatch)
{
    keys(std::vector<KeyCode>{Key::down, 'F'} + typed("5551000") + std::vector<KeyCode>{Key::enter, ' ', 'F'} +
         typed("nowhere") + std::vector<KeyCode>{Key::enter, Key::esc});
    directory_screen();
    EXPECT_TRUE(dialdir.marked[0]);
    EXPECT_TRUE(seen_contains("Find which name or number?"));
    // After the failed search the menu highlight is back on Dial.
    const ShadowScreen &last = seen.back();
    EXPECT_EQ(last.cells[23][0].attr, attr_bar());
    EXPECT_EQ(text_at(last, 0, 24, 41), "Dial marked (or highlight if none marked)");
}

TEST_F(DirectoryScreen, EditFormMasksThePassword)
{
    keys(std::vector<KeyCode>{Key::end, Key::home, Key::down, Key::down, 'E', Key::pgdn} + typed("s3cret") +
         std::vector<KeyCode>{Key::enter} + typed("Renamed") + std::vector<KeyCode>{Key::down, Key::down, ' ', Key::esc, Key::down, Key::down,
         ' ', Key::esc, Key::esc});
    directory_screen();
    const DialEntry &e = dialdir.entries[2];
    EXPECT_STREQ(e.password, "s3cret");
    EXPECT_STREQ(e.name, "Renamed");
    EXPECT_EQ(e.baud, 115200);  // the list left with Esc
    EXPECT_EQ(e.data, 7);
    EXPECT_TRUE(seen_contains("Baud"));
    EXPECT_TRUE(seen_contains("Edit entry 3"));
    EXPECT_TRUE(seen_contains("*******"));  // the old password, one asterisk a character
    EXPECT_FALSE(seen_contains("hunter2"));
    EXPECT_FALSE(seen_contains("s3cret"));
    std::string file = read_file(dir_file());
    EXPECT_NE(file.find("Renamed"), std::string::npos);
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
}

// The baud list's "Other" takes a rate it does not hold; the file keeps it.
TEST_F(DirectoryScreen, TheFormTakesAnyOtherSpeed)
{
    std::vector<KeyCode> erase(7, Key::backspace);
    // The list opens on the entry's 19200; "Other" is four rows down, after 115200.
    keys(std::vector<KeyCode>{Key::end, Key::home, 'E', Key::down, Key::down, ' ', Key::down, Key::down, Key::down,
                              Key::down, Key::enter} + erase +
         typed("1500000") + std::vector<KeyCode>{Key::enter, Key::esc, Key::esc});
    directory_screen();
    EXPECT_EQ(dialdir.entries[0].baud, 1500000);
    EXPECT_TRUE(seen_contains("Speed in bit/s (50-4000000):"));
    EXPECT_NE(read_file(dir_file()).find("|1500000|"), std::string::npos) << read_file(dir_file());
}

// The entry's terminal type is typed in the form, kept to a terminfo name's characters and
// written to the file; the password after it stays as it was.
TEST_F(DirectoryScreen, TheFormTakesATerminalType)
{
    keys(std::vector<KeyCode>{Key::end, Key::home, 'E', Key::pgdn, Key::up, Key::up} + typed("xterm 256;color") +
         std::vector<KeyCode>{Key::enter, Key::esc, Key::esc});
    directory_screen();
    EXPECT_STREQ(dialdir.entries[0].termtype, "xterm256color");
    EXPECT_TRUE(seen_contains("Terminal type"));
    EXPECT_NE(read_file(dir_file()).find("|xterm256color\r\n"), std::string::npos);
    EXPECT_STREQ(dialdir.entries[2].password, "hunter2");
}

// The entry's script is typed in the form, the one field before the password, and written
// as the line's last field; the form fits a 24-row screen with it.
TEST_F(DirectoryScreen, TheFormTakesAScript)
{
    console_set_screen_rows(24);
    keys(std::vector<KeyCode>{Key::end, Key::home, 'E', Key::pgdn, Key::up} + typed("bbs|login.lua ") +
         std::vector<KeyCode>{Key::enter, Key::esc, Key::esc});
    directory_screen();
    EXPECT_STREQ(dialdir.entries[0].script, "bbs/login.lua");
    EXPECT_TRUE(seen_contains("Script ......"));
    EXPECT_NE(read_file(dir_file()).find("|0||0|bbs/login.lua\r\n"), std::string::npos) << read_file(dir_file());
    EXPECT_STREQ(dialdir.entries[2].password, "hunter2");
}

// A regular file where the data folder should be: no save can work, even for root.
TEST_F(DirectoryScreen, EditsThatCannotBeSavedSaySo)
{
    write_file(dir.file("data"), "not a folder");
    dialdir.dir_path = dir.file("data/KESTROVA.DIR");
    keys(std::vector<KeyCode>{Key::down, 'C', 'y', ' ', 'E', Key::esc, ' ', Key::esc});
    directory_screen();
    size_t boxes = 0;
    for (const ShadowScreen &s : seen)
        if (screen_contains(s, "Unable to write ") && screen_contains(s, "/data/KESTROVA.DIR:") &&
            screen_reads(s, platform_error_text(os_error_path_through_file())))
            ++boxes;
    EXPECT_EQ(boxes, 2u) << "the clear and the edit form";
    EXPECT_STREQ(dialdir.entries[1].name, "") << "the change stays in memory";
    EXPECT_FALSE(path_exists(dir.file("data/KESTROVA.DIR")));
}

// A newly typed password that cannot be protected is refused, not dropped at the save.
TEST_F(DirectoryScreen, APasswordThatCannotBeProtectedIsRefused)
{
    std::string folder = dir.file("config/kestrova");
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);
    platform_protection_reset();
    keys(std::vector<KeyCode>{Key::end, Key::home, Key::down, Key::down, 'E', Key::pgdn} + typed("s3cret") +
         std::vector<KeyCode>{Key::enter, ' ', Key::esc, ' ', Key::esc});
    directory_screen();
    EXPECT_STREQ(dialdir.entries[2].password, "hunter2");
    size_t boxes = 0;
    for (const ShadowScreen &s : seen)
        if (screen_contains(s, "Passwords cannot be protected:") && screen_contains(s, "kept as they were."))
            ++boxes;
    EXPECT_EQ(boxes, 2u) << "the refusal, and the save's warning once";
    std::string file = read_file(dir_file());
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    chmod(folder.c_str(), 0700);
}

TEST_F(DirectoryScreen, PrintLeavesPasswordsOut)
{
    keys({'O', 'P', Key::enter, Key::esc});
    directory_screen();
    std::string text = read_file(dir.file("DIALDIR.TXT"));
    EXPECT_EQ(text, "   1  Entry 1                    5551000               19200 E\xf9" "7\xf9" "1\r\n"
                    "   2  Entry 2                    5551001               115200 N\xf9" "8\xf9" "1\r\n"
                    "   3  Entry 3                    5551002               115200 N\xf9" "8\xf9" "1\r\n");
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(DirectoryScreen, CreateThenLoad)
{
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<KeyCode> script = std::vector<KeyCode>{'O', 'C'} + typed("NEW.DIR") +
                                  std::vector<KeyCode>{Key::enter, 'O', 'L'} + typed("MISSING.DIR") +
                                  std::vector<KeyCode>{Key::enter, Key::enter, 'O', 'L'} + typed("KESTROVA.DIR") +
                                  std::vector<KeyCode>{Key::enter, Key::esc};
    keys(script);
    directory_screen();
    EXPECT_TRUE(path_exists(dir.file("NEW.DIR")));
    EXPECT_TRUE(seen_contains("That file does not exist."));
    EXPECT_TRUE(seen_contains("Directory: NEW.DIR"));
    EXPECT_STREQ(path_base_name(dialdir.dir_path.c_str()), "KESTROVA.DIR");
    EXPECT_STREQ(dialdir.entries[0].number, "5551000");
}

TEST_F(DirectoryScreen, ImportAddsOrReplaces)
{
    write_file(dir.file("ONE.FON"), fon_file({"Legacy one"}));
    write_file(dir.file("TWO.FON"), fon_file({"Legacy a", "Legacy b"}));
    write_file(dir.file("BAD.FON"), std::string(100, 'x'));
    std::vector<KeyCode> script = std::vector<KeyCode>{'O', 'M'} + typed("ONE.FON") +
                                  std::vector<KeyCode>{Key::enter, 'A', Key::enter, 'O', 'M'} + typed("BAD.FON") +
                                  std::vector<KeyCode>{Key::enter, 'A', Key::enter, 'O', 'M'} + typed("TWO.FON") +
                                  std::vector<KeyCode>{Key::enter, 'R', Key::enter, Key::esc};
    keys(script);
    directory_screen();
    EXPECT_TRUE(seen_contains("1 entry imported from ONE.FON."));
    EXPECT_TRUE(seen_contains("That is not a legacy dialing directory (.FON) file."));
    EXPECT_TRUE(seen_contains("2 entries imported from TWO.FON."));
    EXPECT_STREQ(dialdir.entries[0].name, "Legacy a");
    EXPECT_STREQ(dialdir.entries[1].name, "Legacy b");
}

}  // namespace

namespace {

TEST_F(DirectoryScreen, ClearInsertDeleteAndAdd)
{
    dialdir.entries[1].calls = 9;
    // Clear entry 2; insert a blank before entry 3; delete entry 1; add one at the end.
    keys(std::vector<KeyCode>{Key::down, 'C', 'y', Key::down, 'O', 'I', Key::home, 'O', 'D', 'y', 'A'} +
         typed("Added") + std::vector<KeyCode>{Key::esc, Key::esc});
    directory_screen();
    EXPECT_TRUE(seen_contains("Clear entry 2?"));
    EXPECT_TRUE(seen_contains("Delete entry 1?"));
    EXPECT_TRUE(seen_contains("Edit entry 21"));
    ASSERT_EQ(dialdir.count, 21);
    EXPECT_STREQ(dialdir.entries[0].name, "");  // the cleared entry 2
    EXPECT_EQ(dialdir.entries[0].calls, 0);
    EXPECT_STREQ(dialdir.entries[1].name, "");  // the inserted one
    EXPECT_STREQ(dialdir.entries[2].name, "Entry 3");
    EXPECT_STREQ(dialdir.entries[20].name, "Added");
    std::string file = read_file(dir_file());
    EXPECT_NE(file.find("entry=Added|"), std::string::npos);
    EXPECT_EQ(file.find("Entry 1|"), std::string::npos);
}

TEST_F(DirectoryScreen, DeleteKeepsTheLastEntry)
{
    dialdir_reset();
    dialdir_load(dir_file().c_str());
    dialdir.entries.resize(1);
    dialdir.count = 1;
    keys({'O', 'D', Key::esc});
    directory_screen();
    EXPECT_EQ(dialdir.count, 1);
    EXPECT_FALSE(seen_contains("Delete entry 1?"));
}

TEST_F(DirectoryScreen, RedialNeedsAList)
{
    keys({'R', Key::esc});
    directory_screen();
    EXPECT_EQ(last_dial_list.count, 0);
    // The message is flashed without a key wait; the screen after it is the directory.
    EXPECT_TRUE(seen_contains("Dialing Directory"));
    last_dial_list.indices[0] = 1;
    last_dial_list.count = 1;
    keys({'R', Key::enter, Key::esc});
    directory_screen();
    EXPECT_TRUE(seen_contains("COM1 (/nonexistent/modem) could not be opened: no such device."));
}

TEST_F(DirectoryScreen, ManualDialTakesTheTrimmedNumber)
{
    last_dial_list.indices[0] = 1;
    last_dial_list.count = 1;
    // Esc in the field keeps the screen; Enter dials (no port can be opened) and leaves it.
    keys(std::vector<KeyCode>{'M'} + typed(" 555 ") + std::vector<KeyCode>{Key::esc, 'M', Key::enter, Key::enter});
    directory_screen();
    EXPECT_TRUE(seen_contains("Manual Dial"));
    EXPECT_TRUE(seen_contains("exactly as entered, after the dialing prefix."));
    EXPECT_TRUE(seen_contains("COM1 (/nonexistent/modem) could not be opened: no such device."));
    EXPECT_EQ(last_dial_list.count, 0);
}

TEST_F(DirectoryScreen, QueueRedialStoresTheListBeforeDialing)
{
    keys(typed("3 1-2 99") + std::vector<KeyCode>{Key::enter, Key::enter});
    queue_redial();
    ASSERT_EQ(last_dial_list.count, 3);
    EXPECT_EQ(last_dial_list.indices[0], 2);
    EXPECT_EQ(last_dial_list.indices[1], 0);
    EXPECT_EQ(last_dial_list.indices[2], 1);
    EXPECT_TRUE(seen_contains("Entries to dial (for example 1 3 7-9):"));
    // A text without entries leaves the last list alone and dials nothing.
    keys(typed("none") + std::vector<KeyCode>{Key::enter});
    queue_redial();
    EXPECT_EQ(last_dial_list.count, 3);
    EXPECT_FALSE(seen_contains("The comm port is not open."));
}

TEST_F(DirectoryScreen, RememberedCursorBeyondASmallerDirectory)
{
    dialdir_grow(30);
    keys({Key::end, Key::esc});
    directory_screen();
    dialdir_reset();
    dialdir_load(dir.file("OTHER.DIR").c_str());
    keys({Key::esc});
    directory_screen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(highlighted_row(seen[0]), 0);
    EXPECT_EQ(text_at(seen[0], 1, 2, 4), "   1");
}

}  // namespace
