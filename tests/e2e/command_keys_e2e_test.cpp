// The command keys in the real program: the help screen and the exit command in an 80x25
// tmux window, with the virtual modem as COM1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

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

// The Linux build speaks of the terminal, the shell and folders: no DOS on the help screen,
// the Alt-F menu, the Alt-V prompt or the upload selector, whose folders end in '/'.
TEST(CommandKeysE2e, TheLinuxBuildsWordsHaveNoDos)
{
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, ""));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    auto closes = [&](const char *text) {
        return w.key("Escape") &&
               eventually([&] { return w.screen().find(text) == std::string::npos; }, 5000);
    };

    ASSERT_TRUE(w.key("M-z"));
    ASSERT_TRUE(w.wait_for("Kestrova v1.1 Command Summary", 5000)) << w.screen();
    for (const char *entry : {"File functions.....Alt-F", "Shell..............Alt-J", "Shell command.....Alt-V"})
        EXPECT_NE(w.screen().find(entry), std::string::npos) << entry << "\n" << w.screen();
    EXPECT_EQ(w.screen().find("DOS"), std::string::npos) << w.screen();
    ASSERT_TRUE(closes("Command Summary")) << w.screen();

    ASSERT_TRUE(w.key("M-f"));
    ASSERT_TRUE(w.wait_for("File functions", 5000)) << w.screen();
    EXPECT_TRUE(w.wait_for("Change directory", 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("DOS"), std::string::npos) << w.screen();
    ASSERT_TRUE(closes("Change directory")) << w.screen();

    ASSERT_TRUE(w.key("M-v"));
    ASSERT_TRUE(w.wait_for("Command to run:", 5000)) << w.screen();
    EXPECT_NE(w.screen().find("Shell command"), std::string::npos) << w.screen();
    EXPECT_EQ(w.screen().find("DOS"), std::string::npos) << w.screen();
    ASSERT_TRUE(closes("Command to run:")) << w.screen();

    ASSERT_TRUE(w.key("PPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("Z"));
    ASSERT_TRUE(w.wait_for("Upload Files", 5000)) << w.screen();
    EXPECT_TRUE(w.wait_for("../", 5000)) << w.screen();
    std::string selector = w.screen();
    EXPECT_NE(selector.find("Places"), std::string::npos) << selector;
    if (getenv("HOME") != nullptr) {
        EXPECT_NE(selector.find("Home"), std::string::npos) << selector;
    }
    EXPECT_EQ(selector.find("Drives"), std::string::npos) << selector;
    EXPECT_EQ(selector.find("\\"), std::string::npos) << selector;
    ASSERT_TRUE(closes("Upload Files")) << w.screen();
}

}  // namespace
