// The command keys in the real program: the help screen and the exit command in an 80x25
// tmux window, with the virtual modem as COM1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <algorithm>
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

int line_count(const std::string &screen)
{
    return static_cast<int>(std::count(screen.begin(), screen.end(), '\n'));
}

// The row of the line holding text, -1 when it is not on the screen.
int row_of(const std::string &screen, const std::string &text)
{
    size_t at = screen.find(text);
    return at == std::string::npos ? -1 : static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n'));
}

// An 80x24 window, the size most terminals open with: 23 terminal rows above the status
// line, no notice, and each screen whole inside the window, its frame closing on the
// last row or above it.
TEST(CommandKeysE2e, An80x24WindowShowsEveryScreenWhole)
{
    E2eSession scene;
    scene.window().size_at_start(80, 24);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, ""));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_TRUE(eventually([&] { return row_of(w.screen(), " Alt-Z for Help") == 23; }, 5000)) << w.screen();
    EXPECT_EQ(line_count(w.screen()), 24) << w.screen();
    EXPECT_EQ(w.screen().find("needs a window"), std::string::npos) << w.screen();
    auto closes = [&](const char *text) {
        return w.key("Escape") &&
               eventually([&] { return w.screen().find(text) == std::string::npos; }, 5000);
    };

    ASSERT_TRUE(w.key("M-z"));
    ASSERT_TRUE(w.wait_for("Dial Dir ..", 5000)) << w.screen();
    std::string help = w.screen();
    EXPECT_EQ(frame_bottom_row(help, "Kestrova v1.1 Command Summary"), 23) << help;
    for (const char *text : {"Main Functions", "Select function or press Enter for none.", "F1-F10 send keyboard macros.",
                             "Echo .. ", "Capture ... "})
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
    // The page is a row shorter than on 25 rows: the hint moved up from row 17.
    EXPECT_EQ(row_of(help, "PgUp/PgDn also"), 16) << help;
    ASSERT_TRUE(closes("Command Summary")) << w.screen();

    ASSERT_TRUE(w.key("M-o"));
    ASSERT_TRUE(w.wait_for("Change which default settings?", 5000)) << w.screen();
    EXPECT_GT(frame_bottom_row(w.screen(), "Configure Kestrova"), 0) << w.screen();
    const char *const pages[] = {"Screen and color", "Terminal options",    "General options", "Modem and dialing parameter setup",
                                 "Filenames and paths", "Ascii transfers", "Protocol options"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(pages[i]);
        if (i > 0) {
            ASSERT_TRUE(w.key("Down"));
        }
        ASSERT_TRUE(w.key("Enter"));
        ASSERT_TRUE(eventually([&] { return frame_bottom_row(w.screen(), pages[i]) >= 0; }, 5000)) << w.screen();
        EXPECT_LE(frame_bottom_row(w.screen(), pages[i]), 23) << w.screen();
        if (i == 1) {  // Comm Parameters, from the terminal options
            ASSERT_TRUE(w.type("A"));
            ASSERT_TRUE(w.wait_for("Choice, or <Enter> to exit?", 5000)) << w.screen();
            EXPECT_GT(frame_bottom_row(w.screen(), "Comm Parameters"), 0) << w.screen();
            ASSERT_TRUE(closes("Comm Parameters")) << w.screen();
            ASSERT_TRUE(w.wait_for(pages[i], 5000)) << w.screen();
        }
        ASSERT_TRUE(w.key("Escape"));
        ASSERT_TRUE(w.wait_for("Change which default settings?", 5000)) << w.screen();
    }
    ASSERT_TRUE(w.key("Escape"));
    // Comm Parameters counts as a change: keep the settings file as it was.
    ASSERT_TRUE(w.wait_for("Write changes to disk?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("N"));
    ASSERT_TRUE(eventually([&] { return w.screen().find("Write changes") == std::string::npos; }, 5000)) << w.screen();

    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    EXPECT_EQ(frame_bottom_row(w.screen(), "Dialing Directory"), 22) << w.screen();
    EXPECT_EQ(row_of(w.screen(), "Unmark  Other  eXit"), 23) << w.screen();  // the menu bar under the frame
    ASSERT_TRUE(closes("Dialing Directory")) << w.screen();

    ASSERT_TRUE(w.key("PPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("Z"));
    ASSERT_TRUE(w.wait_for("file(s) tagged", 5000)) << w.screen();
    EXPECT_EQ(frame_bottom_row(w.screen(), "Upload Files"), 23) << w.screen();
    ASSERT_TRUE(closes("Upload Files")) << w.screen();

    ASSERT_TRUE(w.key("M-k"));
    ASSERT_TRUE(w.wait_for("Edit which key", 5000)) << w.screen();
    EXPECT_EQ(frame_bottom_row(w.screen(), "Keyboard definitions"), 23) << w.screen();
    ASSERT_TRUE(closes("Keyboard definitions")) << w.screen();

    ASSERT_TRUE(w.key("M-y"));
    ASSERT_TRUE(w.wait_for("Chat mode - Esc to exit", 5000)) << w.screen();
    EXPECT_EQ(frame_bottom_row(w.screen(), "Chat mode - Esc to exit"), 22) << w.screen();
    EXPECT_EQ(row_of(w.screen(), " Alt-Z for Help"), 23) << w.screen();
    ASSERT_TRUE(closes("Chat mode")) << w.screen();

    ASSERT_TRUE(w.key("M-b"));
    ASSERT_TRUE(w.wait_for(" - write to file", 5000)) << w.screen();
    EXPECT_EQ(row_of(w.screen(), " - write to file"), 23) << w.screen();
    ASSERT_TRUE(closes(" - write to file")) << w.screen();

    struct Menu {
        const char *key, *title;
    } menus[] = {{"M-t", "Terminal emulation"}, {"M-m", "Misc. functions"}, {"M-f", "File functions"}};
    for (const Menu &menu : menus) {
        SCOPED_TRACE(menu.title);
        ASSERT_TRUE(w.key(menu.key));
        ASSERT_TRUE(eventually([&] { return frame_bottom_row(w.screen(), menu.title) >= 0; }, 5000)) << w.screen();
        ASSERT_TRUE(closes(menu.title)) << w.screen();
    }

    // The status line off: the terminal has all 24 rows.
    ASSERT_TRUE(w.key("M-8"));
    EXPECT_TRUE(eventually([&] { return row_of(w.screen(), " Alt-Z for Help") < 0; }, 5000)) << w.screen();
    ASSERT_TRUE(w.key("M-8"));
    EXPECT_TRUE(eventually([&] { return row_of(w.screen(), " Alt-Z for Help") == 23; }, 5000)) << w.screen();
}

}  // namespace
