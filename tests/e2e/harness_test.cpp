// The end-to-end harness itself: a program in a tmux window, keys in, the screen out,
// and nothing left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e_session.h"
#include "tmux_session.h"

namespace {

// Checks every 50 ms and once more when the time is up, so a timeout of 0 still gives one check.
// Only the sleeps are counted: 5000 means 100 of them, plus however long done() itself takes.
bool wait_until(const std::function<bool()> &done, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (done())
            return true;
        usleep(50000);
    }
    return done();
}

}  // namespace

TEST(TmuxSession, ShowsTheScreenAndTakesKeys)
{
    ASSERT_FALSE(tmux_binary().empty()) << "tmux is not installed (scripts/install-deps)";
    TmuxSession tmux;
    // The read holds the program still while the screen is examined, and the sleep keeps it
    // running for the last check after Enter.
    ASSERT_TRUE(tmux.start({"sh", "-c", "printf 'hello \\033[31mred\\033[0m\\n'; read x; echo \"got $x\"; sleep 5"}, {}, ""));
    ASSERT_TRUE(tmux.wait_for("hello red", 5000)) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_EQ(screen.substr(0, 10), "hello red\n");
    // One newline for each of the window's 25 rows, the blank ones included.
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25) << screen;
    EXPECT_NE(tmux.screen(true).find("\033[31mred"), std::string::npos);
    // The space, semicolon and dollar sign must arrive as typed, not be taken as syntax by tmux or
    // a shell on the way.
    ASSERT_TRUE(tmux.type("a b;$c"));
    ASSERT_TRUE(tmux.key("Enter"));
    EXPECT_TRUE(tmux.wait_for("got a b;$c", 5000)) << tmux.screen();
    EXPECT_FALSE(tmux.program_ended());
}

TEST(TmuxSession, ReportsTheExitStatus)
{
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start({"sh", "-c", "echo \"$GREETING in $(pwd)\"; read x; exit 3"}, {"GREETING=hi"}, "/"));
    ASSERT_TRUE(tmux.wait_for("hi in /", 5000)) << tmux.screen();
    EXPECT_FALSE(tmux.program_ended());
    // While the program still waits in its read, there is no status yet and -1 stands for that.
    EXPECT_EQ(tmux.exit_status(), -1);
    tmux.key("Enter");
    ASSERT_TRUE(wait_until([&] { return tmux.program_ended(); }, 5000));
    EXPECT_EQ(tmux.exit_status(), 3);
}

TEST(E2eSession, GivesTheProgramTheModemAndAHomeAndCleansUp)
{
    // Kept outside the block so they can still be checked once the scene is destroyed.
    std::string home, device;
    int pid = 0;
    {
        E2eSession scene;
        // The pwd line is printed last, so waiting for it means the other three are on the screen.
        // The sleep outlasts the block, so the shell cannot have ended by itself when its pid is
        // looked up.
        ASSERT_TRUE(scene.start("/bin/sh", VMODEM_BINARY, "5551000 = busy\n",
                                {"-c", "echo \"com1=$KESTROVA_COM1\"; echo \"home=$KESTROVA_HOME\"; echo \"pid=$$\"; echo \"pwd=$(pwd)\"; sleep 30"}));
        home = scene.home();
        device = scene.device();
        ASSERT_TRUE(scene.window().wait_for("pwd=", 5000)) << scene.window().screen();
        std::string screen = scene.window().screen();
        EXPECT_NE(screen.find("com1=" + device + "\n"), std::string::npos) << screen;
        EXPECT_NE(screen.find("home=" + home + "\n"), std::string::npos) << screen;
        EXPECT_NE(screen.find("pwd=" + home + "\n"), std::string::npos) << screen;
        EXPECT_TRUE(std::filesystem::exists(device));
        EXPECT_NE(scene.modem_log().find("started on " + device), std::string::npos);
        size_t at = screen.find("pid=");
        ASSERT_NE(at, std::string::npos);
        pid = std::atoi(screen.c_str() + at + 4);
    }
    EXPECT_FALSE(std::filesystem::exists(home));
    // The program is gone too (at most a zombie waiting to be reaped).
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // In a stat line the state letter follows the command name's closing parenthesis, so ") Z" is
    // a zombie; an empty text counts as gone.
    EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(E2eSession, RunsTheRealProgramOnItsOwnDataFolder)
{
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, ""));
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(scene.home() + "/KESTROVA.CFG"); }, 5000))
        << scene.window().screen();
}
