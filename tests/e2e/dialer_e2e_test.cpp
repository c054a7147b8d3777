// The dialing directory in the real program: Alt-D, marks and Dial through a busy number
// to a board that answers, the /D dial at start-up, and an entry's line and terminal kept
// out of the settings file; in tmux with the virtual modem.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "e2e_session.h"

namespace {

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

// The values of the keys, one "key=value" line each, from the settings file's text.
std::string line_settings_in(const std::string &cfg)
{
    std::string out;
    for (const char *key : {"baud=", "parity=", "data=", "stop=", "terminal="}) {
        size_t at = cfg.find(std::string("\n") + key);
        out += at == std::string::npos ? std::string(key) + "?" : cfg.substr(at + 1, cfg.find('\r', at) - at - 1);
        out += ' ';
    }
    return out;
}

// An entry at 2400 bit/s E-7-1 with VT52 is for its call: saving a macro afterwards leaves
// the defaults in KESTROVA.CFG, and the call keeps the entry's line and terminal.
TEST(DialerE2e, AnEntrysLineAndTerminalStayOutOfTheSettingsFile)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR",
               "; Kestrova dialing directory\n"
               "entry=Seven bit board|5551000|2400|E|7|1|3|6|0|0|0|1|0|1|||0\n");
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, kPhonebook));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    const std::string cfg_path = scene.home() + "/KESTROVA.CFG";
    const std::string defaults = line_settings_in(read_file(cfg_path));
    ASSERT_EQ(defaults, "baud=115200 parity=\"N\" data=8 stop=1 terminal=1 ");
    EXPECT_NE(status_row(w).find("115200"), std::string::npos) << status_row(w);

    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Seven bit board", 5000)) << w.screen();
    ASSERT_TRUE(w.type(" "));
    ASSERT_TRUE(w.wait_for("Marked: 1", 5000)) << w.screen();
    ASSERT_TRUE(w.type("d"));
    ASSERT_TRUE(w.wait_for("Welcome to the test board", 15000)) << w.screen();
    // The line at the entry's speed, as the modem sees it; parity and 7 bits a pseudo-terminal
    // cannot hold, so those are read from the status line.
    EXPECT_TRUE(eventually([&] { return scene.modem_log().find("terminal line 2400 bit/s") != std::string::npos; },
                           5000)) << scene.modem_log();
    auto entry_on_status_line = [&] {
        std::string row = status_row(w);
        return row.find(" VT52 ") != std::string::npos && row.find("2400\u2219E71") != std::string::npos;
    };
    EXPECT_TRUE(eventually(entry_on_status_line, 5000)) << status_row(w);

    // A macro written with the macro editor writes the whole settings file.
    ASSERT_TRUE(w.key("M-k"));
    ASSERT_TRUE(w.wait_for("Keyboard definitions", 5000)) << w.screen();
    ASSERT_TRUE(w.type("1"));
    ASSERT_TRUE(w.type("HELLO^M"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_TRUE(w.wait_for("Write changes to disk?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
    ASSERT_TRUE(eventually([&] { return read_file(cfg_path).find("macro1=\"HELLO^M\"") != std::string::npos; },
                           5000)) << read_file(cfg_path);
    EXPECT_EQ(line_settings_in(read_file(cfg_path)), defaults) << read_file(cfg_path);

    // The call goes on with the entry's settings: on the status line, and on the line, which
    // a dial by hand after hanging up shows the modem again.
    EXPECT_TRUE(eventually(entry_on_status_line, 5000)) << status_row(w);
    ASSERT_TRUE(w.key("M-h"));
    ASSERT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();
    size_t dials = scene.modem_log().find("terminal line");
    ASSERT_NE(dials, std::string::npos);
    ASSERT_TRUE(w.type("ATDT5551000"));
    ASSERT_TRUE(w.key("Enter"));
    auto second_dial_at_2400 = [&] {
        std::string log = scene.modem_log();
        size_t second = log.find("terminal line", dials + 1);
        return second != std::string::npos && log.compare(second, 24, "terminal line 2400 bit/s") == 0;
    };
    EXPECT_TRUE(eventually(second_dial_at_2400, 10000)) << scene.modem_log();
    EXPECT_TRUE(entry_on_status_line()) << status_row(w);
    EXPECT_EQ(line_settings_in(read_file(cfg_path)), defaults);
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

// A directory of entries "Board 1" to "Board n" with the numbers 5552001 and on.
std::string numbered_directory(int n)
{
    std::string text = "; Kestrova dialing directory\n";
    for (int i = 1; i <= n; ++i)
        text += "entry=Board " + std::to_string(i) + "|" + std::to_string(5552000 + i) +
                "|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n";
    return text;
}

// Typing 1 then 5 opens "Go to entry" with the 1 and goes on with the 5: entry 15.
TEST(DialerE2e, GoToEntryKeepsEveryDigitTyped)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", numbered_directory(17));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, kPhonebook));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    ASSERT_TRUE(w.type("15"));
    ASSERT_TRUE(w.wait_for("Entry number:", 5000)) << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.type(" "));
    EXPECT_TRUE(w.wait_for("Marked: 15 ", 5000)) << w.screen();

    // Typed one at a time, the prompt between them.
    ASSERT_TRUE(w.type(" "));  // unmarked again
    ASSERT_TRUE(w.type("1"));
    ASSERT_TRUE(w.wait_for("Entry number:", 5000)) << w.screen();
    ASSERT_TRUE(w.type("2"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.type(" "));
    EXPECT_TRUE(w.wait_for("Marked: 12 ", 5000)) << w.screen();
}

// Numbers that are busy at once leave the dialer in its redial pause nearly all the time:
// T and D work there as they do while dialing. The pause is 30 s, so an entry dialed
// soon after D shows that D ended the pause.
TEST(DialerE2e, TheRedialPauseTakesTAndD)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.CFG", "ptime=30\r\n");
    write_file(scene.home() + "/KESTROVA.DIR",
               "; Kestrova dialing directory\n"
               "entry=First busy|5551001|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n"
               "entry=Second busy|5551002|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n");
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551001 = busy\n5551002 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Second busy", 5000)) << w.screen();
    ASSERT_TRUE(w.type("  "));
    ASSERT_TRUE(w.wait_for("Marked: 1 2", 5000)) << w.screen();
    ASSERT_TRUE(w.type("d"));
    ASSERT_TRUE(w.wait_for("Waiting 2", 10000)) << w.screen();
    EXPECT_NE(w.screen().find("BUSY at "), std::string::npos) << w.screen();

    ASSERT_TRUE(w.type("t"));
    ASSERT_TRUE(w.wait_for("Seconds to wait for a connection:", 5000)) << w.screen();
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_TRUE(eventually([&] { return w.screen().find("Seconds to wait") == std::string::npos; }, 5000))
        << w.screen();
    EXPECT_NE(w.screen().find("Waiting 2"), std::string::npos) << w.screen();

    ASSERT_TRUE(w.type("d"));
    ASSERT_TRUE(w.wait_for("Attempt #2", 5000)) << w.screen();
    EXPECT_TRUE(w.wait_for("Waiting 2", 5000)) << w.screen();
    auto dialed = [&](const std::string &number) {
        std::string log = scene.modem_log();
        const std::string command = "command ATDT" + number;
        int n = 0;
        for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(dialed("5551002"), 1) << scene.modem_log();

    // The last entry removed: the dialer ends, the directory is back.
    ASSERT_TRUE(w.type("d"));
    EXPECT_TRUE(eventually([&] { return w.screen().find("Redial started") == std::string::npos; }, 5000))
        << w.screen();
    EXPECT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    EXPECT_EQ(dialed("5551001"), 1) << scene.modem_log();
    EXPECT_EQ(dialed("5551002"), 1) << scene.modem_log();
}

}  // namespace
