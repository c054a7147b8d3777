// The real binary in an 80x25 tmux window: its screen, Ctrl-C, resizing, SIGTERM, and
// the VT102 emulation against vttest on the far side of a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "child_process.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "waits.h"

namespace {

const std::string kBinary = KESTROVA_BINARY;

std::vector<std::string> lines_of(const std::string &screen)
{
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tmux_binary().empty())
            GTEST_SKIP() << "tmux is not installed";
    }

    bool start(const std::vector<std::string> &env = {})
    {
        std::vector<std::string> all = {"KESTROVA_HOME=" + home.path(), "KESTROVA_COM1=" + home.file("no-such-device")};
        all.insert(all.end(), env.begin(), env.end());
        return window.start({kBinary}, all, home.path()) && window.wait_for("on special keys.", 10000);
    }

    TempDir home;
    TmuxSession window;
};

}  // namespace

TEST_F(TerminalWindow, StartsDrawsAndSurvivesCtrlCAndResizing)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(window.wait_for("Alt-Z for Help", 5000));
    auto lines = lines_of(window.screen());
    ASSERT_GE(lines.size(), 25u);
    EXPECT_EQ(lines[0].rfind("Kestrova v1.1", 0), 0u) << lines[0];
    EXPECT_NE(lines[7].find("COM1 (" + home.file("no-such-device") + ") could not be opened: no such"), std::string::npos) << lines[7];
    EXPECT_EQ(lines[24].rfind(" Alt-Z for Help \u2502 ANSI-BBS", 0), 0u) << lines[24];
    EXPECT_EQ(window.display("#{alternate_on}"), "1");

    window.key("C-c");
    pause_ms(400);
    EXPECT_FALSE(window.program_ended());

    // Larger: the 80x25 picture in the middle and nothing outside it; smaller: the notice;
    // then back, whole.
    ASSERT_TRUE(window.resize(100, 30));
    pause_ms(500);
    lines = lines_of(window.screen());
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(lines[2].rfind(std::string(10, ' ') + "Kestrova v1.1", 0), 0u) << lines[2];
    EXPECT_EQ(lines[26].rfind(std::string(10, ' ') + " Alt-Z for Help", 0), 0u) << lines[26];
    EXPECT_NE(lines[26].find("Offline"), std::string::npos) << lines[26];
    for (size_t r : {0u, 1u, 27u, 28u, 29u})
        EXPECT_EQ(lines[r].find_first_not_of(' '), std::string::npos) << "row " << r << ": " << lines[r];
    for (size_t r = 2; r < 27; ++r)
        EXPECT_LE(lines[r].size(), 90u + 2 * 20u) << r;  // box characters count as several bytes

    ASSERT_TRUE(window.resize(70, 20));
    ASSERT_TRUE(window.wait_for("Kestrova needs a window of at least 80x24; this one is 70x20", 3000))
        << window.screen();
    ASSERT_TRUE(window.resize(80, 25));
    // The banner's text fits the small window too: wait for the status line in its place.
    for (int i = 0; i < 150; ++i) {
        lines = lines_of(window.screen());
        if (lines.size() >= 25 && lines[24].rfind(" Alt-Z for Help", 0) == 0)
            break;
        pause_ms(20);
    }
    ASSERT_GE(lines.size(), 25u);
    EXPECT_EQ(lines[0].rfind("Kestrova v1.1", 0), 0u) << lines[0];
    EXPECT_EQ(lines[24].rfind(" Alt-Z for Help", 0), 0u) << lines[24];
    EXPECT_FALSE(window.program_ended());
}

// 80x24, the size most terminals open with, is the smallest window without the notice:
// the status line on its last row; a column or a row less gets the notice.
TEST_F(TerminalWindow, An80x24WindowIsTheSmallestWithoutTheNotice)
{
    ASSERT_TRUE(start());
    auto status_row_is = [&](size_t row) {
        auto lines = lines_of(window.screen());
        return lines.size() > row && lines[row].rfind(" Alt-Z for Help", 0) == 0;
    };
    struct Size {
        int columns, rows;
        bool notice;
    } sizes[] = {{80, 24, false}, {79, 24, true}, {80, 23, true}, {80, 24, false}, {80, 25, false}, {80, 24, false}};
    for (const Size &size : sizes) {
        std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
        SCOPED_TRACE(name);
        ASSERT_TRUE(window.resize(size.columns, size.rows));
        if (size.notice) {
            EXPECT_TRUE(window.wait_for("Kestrova needs a window of at least 80x24; this one is " + name, 3000))
                << window.screen();
            continue;
        }
        EXPECT_TRUE(eventually([&] { return status_row_is(static_cast<size_t>(size.rows) - 1); }, 3000))
            << window.screen();
        EXPECT_EQ(window.screen().find("needs a window"), std::string::npos) << window.screen();
        EXPECT_EQ(lines_of(window.screen())[0].rfind("Kestrova v1.1", 0), 0u) << window.screen();
    }
    EXPECT_FALSE(window.program_ended());
}

TEST_F(TerminalWindow, SigtermGivesTheShellItsScreenBack)
{
    // A shell stays in the window after the program, as a user's would (tmux reports no
    // cursor for a window whose program has gone).
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_COM1=" + home.file("none")};
    ASSERT_TRUE(window.start({"/bin/sh", "-c", "printf 'before\\n'; \"$0\"; s=$?; printf 'status %d\\n' $s; sleep 3", kBinary},
                             env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000));
    long pid = window.innermost_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ASSERT_TRUE(window.wait_for("status 0", 5000)) << window.screen();
    auto lines = lines_of(window.screen());
    EXPECT_EQ(lines[0], "before");  // the shell's own screen, not Kestrova's
    EXPECT_EQ(window.display("#{alternate_on}"), "0");
    EXPECT_EQ(window.display("#{cursor_flag}"), "1");
}

// vttest on the far side of a pseudo-terminal made by socat, Kestrova in VT102 on it.
class Vttest : public TerminalWindow {
protected:
    void TearDown() override
    {
        socat.stop(-1);
    }

    // Kestrova shows vttest's main menu.
    bool open_menu()
    {
        if (access("/usr/bin/vttest", X_OK) != 0 || access("/usr/bin/socat", X_OK) != 0)
            return false;
        std::string link = home.file("com1");
        ChildOptions options;
        options.path = "/usr/bin/socat";
        options.argv = {"socat", "PTY,link=" + link + ",raw,echo=0", "EXEC:vttest,pty,setsid,ctty,stderr"};
        if (!socat.start(options))
            return false;
        for (int i = 0; i < 100 && access(link.c_str(), F_OK) != 0; ++i)
            pause_ms(20);
        write_file(home.file("KESTROVA.CFG"), "terminal=2\r\nbaud=38400\r\n");
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_COM1=" + link};
        if (!window.start({kBinary}, env, home.path()) || !window.wait_for("VT102", 10000))
            return false;
        // vttest asked for the terminal's attributes before the port was open; a key wakes it.
        for (int i = 0; i < 10; ++i) {
            window.key("Enter");
            if (window.wait_for("Enter choice number", 1000))
                return true;
        }
        return false;
    }

    // Enter, then wait until the next screen has been drawn completely (it changed and then
    // stayed the same for a while): vttest discards keys typed while it draws.
    void skip_screen()
    {
        std::string before = window.screen();
        window.key("Enter");
        std::string last = before;
        int stable_ms = 0;
        for (int waited = 0; waited < 5000 && stable_ms < 400; waited += 50) {
            pause_ms(50);
            std::string now = window.screen();
            stable_ms = (now == last && now != before) ? stable_ms + 50 : 0;
            last = now;
        }
    }

    ChildProcess socat;
};

TEST_F(Vttest, CursorMovements)
{
    bool menu = open_menu();
    ASSERT_TRUE(menu) << window.screen();
    if (menu) {
        window.type("1");
        window.key("Enter");
        // Cursor movements, first screen: a border of *'s and +'s and the E frame.
        // Each wait is for the last thing vttest draws on that screen.
        ASSERT_TRUE(window.wait_for("with  one (1) free position around it.    Push <RETURN>", 5000)) << window.screen();
        auto lines = lines_of(window.screen());
        ASSERT_GE(lines.size(), 24u);
        EXPECT_EQ(lines[0], std::string(80, '*'));
        EXPECT_EQ(lines[1], "*" + std::string(78, '+') + "*");
        EXPECT_EQ(lines[22], "*" + std::string(78, '+') + "*");
        EXPECT_EQ(lines[23], std::string(80, '*'));
        for (int r = 2; r < 22; ++r) {
            EXPECT_EQ(lines[r].substr(0, 2), "*+") << r;
            EXPECT_EQ(lines[r].substr(78, 2), "+*") << r;
        }
        EXPECT_EQ(lines[8].substr(10, 60), std::string(60, 'E'));
        EXPECT_EQ(lines[15].substr(10, 60), std::string(60, 'E'));
        EXPECT_NE(lines[10].find("E The screen should be cleared,  and have an unbroken bor- E"), std::string::npos);

        // The 132-column variant cannot apply to an 80-column terminal; the autowrap test
        // (its 80-column pass) shows the letters I..Z down both margins.
        skip_screen();
        window.key("Enter");
        ASSERT_TRUE(window.wait_for("Z" + std::string(78, ' ') + "z", 5000)) << window.screen();
        ASSERT_TRUE(window.wait_for("Push <RETURN>", 5000)) << window.screen();
        lines = lines_of(window.screen());
        for (int r = 2; r < 20; ++r) {
            ASSERT_GE(lines[r].size(), 80u) << r;
            EXPECT_EQ(lines[r][0], 'I' + (r - 2)) << r;
            EXPECT_EQ(lines[r][79], 'i' + (r - 2)) << r;
        }

        // Control characters inside escape sequences, and leading zeros.
        skip_screen();
        window.key("Enter");
        ASSERT_TRUE(window.wait_for("A B C D E F G H I\nA B C D E F G H I\nA B C D E F G H I\nA B C D E F G H I\n\nPush <RETURN>", 5000))
            << window.screen();
        lines = lines_of(window.screen());
        for (int r = 3; r < 7; ++r)
            EXPECT_EQ(lines[r], "A B C D E F G H I") << r;
        window.key("Enter");
        ASSERT_TRUE(window.wait_for("This is a correct sentence", 5000)) << window.screen();
        lines = lines_of(window.screen());
        EXPECT_EQ(lines[3], "This is a correct sentence");
    }
}

TEST_F(Vttest, ScreenFeatures)
{
    ASSERT_TRUE(open_menu()) << window.screen();
    window.type("2");
    window.key("Enter");
    ASSERT_TRUE(window.wait_for("(Test of WRAP AROUND mode setting.)\nPush <RETURN>", 5000)) << window.screen();
    auto lines = lines_of(window.screen());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(lines[r], std::string(80, '*')) << r;
    EXPECT_EQ(lines[3], "");

    window.key("Enter");
    ASSERT_TRUE(window.wait_for("should look the same. Push <RETURN>", 5000)) << window.screen();
    lines = lines_of(window.screen());
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0].find_first_not_of(" *"), std::string::npos);
    EXPECT_EQ(lines[0].substr(0, 7), "      *");

    // 132 columns and a light (reverse) screen cannot apply; the 80-column text must be
    // in its place, one more blank to the left on each line.
    skip_screen();
    window.key("Enter");
    ASSERT_TRUE(window.wait_for("80 column mode, light background.Push <RETURN>", 5000)) << window.screen();
    lines = lines_of(window.screen());
    EXPECT_EQ(lines[0], "1234567890123456789012345678901234567890123456789012345678901234567890123456789");
    for (int r = 2; r < 20; ++r)
        EXPECT_EQ(lines[r], std::string(static_cast<size_t>(r), ' ') + "This is 80 column mode, light background." +
                                (r == 19 ? "Push <RETURN>" : ""))
            << r;
}
