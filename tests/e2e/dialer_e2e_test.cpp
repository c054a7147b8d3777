// The dialing directory in the real program: Alt-D, marks and Dial through a busy number
// to a board that answers, and the /D dial at start-up; in tmux with the virtual modem.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "e2e_session.h"

namespace {

bool eventually(const std::function<bool()> &done, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (done())
            return true;
        usleep(50000);
    }
    return done();
}

const char *const kPhonebook =
    "5551000 = exec:echo Welcome to the test board; sleep 30\n"
    "5551001 = busy\n";

const char *const kDirectory =
    "; Kestrova dialing directory\n"
    "; name|number|baud|parity|data|stop|terminal|protocol|echo|addlf|strip|destbs|bsdel|prefix|password|lastcall|calls\n"
    "entry=Always busy|5551001|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n"
    "entry=Test board|5551000|115200|N|8|1|1|6|0|0|0|1|0|1|||3\n";

TEST(DialerE2e, MarkTwoEntriesAndDialThroughTheBusyOne)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, kPhonebook));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();

    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    EXPECT_TRUE(w.wait_for("Test board", 1000)) << w.screen();
    ASSERT_TRUE(w.type("  "));
    ASSERT_TRUE(w.wait_for("Marked: 1 2", 5000)) << w.screen();
    ASSERT_TRUE(w.type("d"));
    ASSERT_TRUE(w.wait_for("BUSY at ", 10000)) << w.screen();
    ASSERT_TRUE(w.wait_for("Welcome to the test board", 15000)) << w.screen();
    EXPECT_NE(w.screen().find("CONNECT"), std::string::npos) << w.screen();
    auto recorded = [&] {
        std::string file = read_file(scene.home() + "/KESTROVA.DIR");
        return file.find("|4\r\n") != std::string::npos || file.find("|4\n") != std::string::npos;
    };
    EXPECT_TRUE(eventually(recorded, 5000))
        << read_file(scene.home() + "/KESTROVA.DIR");
}

TEST(DialerE2e, DialOptionDialsItsEntryAfterStartUp)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, kPhonebook, {"/D2"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Welcome to the test board", 15000)) << w.screen();
    EXPECT_NE(scene.modem_log().find("5551000"), std::string::npos) << scene.modem_log();
    EXPECT_EQ(scene.modem_log().find("5551001"), std::string::npos) << scene.modem_log();
}

TEST(DialerE2e, DialOptionBeyondTheDirectoryDoesNothing)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, kPhonebook, {"/D30"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    usleep(2000000);
    EXPECT_EQ(w.screen().find("Redial"), std::string::npos) << w.screen();
    EXPECT_EQ(scene.modem_log().find("555100"), std::string::npos) << scene.modem_log();
}

}  // namespace
