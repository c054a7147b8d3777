// The command keys in the real program: the help screen and the exit command in an 80x25
// tmux window, with the virtual modem as COM1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "e2e_session.h"

namespace {

TEST(CommandKeysE2e, HelpScreenThenExit)
{
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, ""));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();

    ASSERT_TRUE(w.key("M-z"));
    ASSERT_TRUE(w.wait_for("Kestrova v1.1 Command Summary", 5000)) << w.screen();
    EXPECT_TRUE(w.wait_for("Port ...... COM1", 1000)) << w.screen();
    ASSERT_TRUE(w.key("Escape"));
    EXPECT_TRUE(eventually([&] { return w.screen().find("Command Summary") == std::string::npos; }, 5000))
        << w.screen();
    EXPECT_NE(w.screen().find("Press ALT-Z for help"), std::string::npos);

    ASSERT_TRUE(w.key("M-x"));
    ASSERT_TRUE(w.wait_for("Exit Kestrova?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
    ASSERT_TRUE(eventually([&] { return w.program_ended(); }, 5000)) << w.screen();
    EXPECT_EQ(w.exit_status(), 0);
    // The user's screen is back: nothing of the program's own screen is left on it.
    std::string screen = w.screen();
    EXPECT_EQ(screen.find("Alt-Z for Help"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Press ALT-Z"), std::string::npos) << screen;
}

}  // namespace
