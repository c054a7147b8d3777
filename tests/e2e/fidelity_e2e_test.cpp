// What today's hosts send, through the real program in tmux with the virtual modem: a
// UTF-8 Linux host (colour ls, a service status with its bullet and tree, accented names)
// shown in code page 437 glyphs, a typed é sent as UTF-8, brown drawn as the exact VGA
// colour in a 24-bit terminal, and the window resized while the host keeps writing; with
// the tall screen setting the terminal follows the window's height, and a telnet board is
// told each new size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_session.h"
#include "loopback_server.h"

namespace {

// The host: a raw line (so every byte counts), its screens in UTF-8, then the bytes of
// the first three keys typed, then a line every tenth of a second.
const char *const kHost =
    "stty raw -echo\n"
    "mkdir -p listing/docs && : > 'listing/caf\xc3\xa9.txt'\n"
    "printf '\\033[32m\\342\\227\\217\\033[0m nginx.service - A high performance web server\\r\\n'\n"
    "printf '   \\342\\224\\234\\342\\224\\2001234 nginx: master\\r\\n'\n"
    "printf '   \\342\\224\\224\\342\\224\\2001235 nginx: worker\\r\\n'\n"
    "ls --color=always listing | sed 's/$/\\r/'\n"
    "printf '\\033[0;33mBROWN-ART\\033[0m\\r\\n'\n"
    "printf 'READY\\r\\n'\n"
    "printf 'GOT%s\\r\\n' \"$(head -c 3 | od -An -tx1 | tr -d '\\n')\"\n"
    "i=0; while [ $i -lt 900 ]; do printf 'tick %d\\r\\n' $i; i=$((i+1)); sleep 0.1; done\n";

const char *const kDirectory =
    "; Kestrova dialing directory\n"
    "entry=Linux host|5551000|115200|N|8|1|2|6|0|0|0|1|0|1|||0|1\n";

std::string row_of(const std::string &screen, const std::string &text)
{
    size_t at = screen.find(text);
    if (at == std::string::npos)
        return "";
    size_t start = screen.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

TEST(FidelityE2e, Utf8HostExactColoursAndAnyWindowSize)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    write_file(scene.home() + "/host.sh", kHost);
    std::string phonebook = "5551000 = exec:cd " + scene.home() + " && sh host.sh\n";
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, phonebook, {"/D1"}, {}, {}, {"COLORTERM=truecolor"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("READY", 20000)) << w.screen();

    // UTF-8 as it came: systemd's circle (no code page 437 glyph), the tree, the accent;
    // ls's colours.
    std::string screen = w.screen();
    EXPECT_NE(screen.find("\u25cf nginx.service - A high performance web server"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u251c\u25001234 nginx: master"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u2514\u25001235 nginx: worker"), std::string::npos) << screen;
    EXPECT_NE(screen.find("caf\u00e9.txt"), std::string::npos) << screen;
    std::string coloured = w.screen(true);
    // Brown as the VGA draws it, and ls's bold blue folder as light blue.
    EXPECT_NE(coloured.find("38;2;170;85;0"), std::string::npos) << coloured;
    EXPECT_NE(row_of(coloured, "docs").find("38;2;85;85;255"), std::string::npos) << row_of(coloured, "docs");

    // Typed é goes out in the host's UTF-8.
    ASSERT_TRUE(w.type("\u00e9"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("GOT c3 a9 0d", 10000)) << w.screen();
    ASSERT_TRUE(w.wait_for("tick 3", 10000)) << w.screen();

    // Smaller: the notice; larger: the screen in the middle; the host writes all along.
    ASSERT_TRUE(w.resize(70, 20));
    ASSERT_TRUE(w.wait_for("Kestrova needs a window of at least 80x24; this one is 70x20", 5000)) << w.screen();
    ASSERT_TRUE(w.resize(80, 25));
    auto status_at = [&](size_t row, size_t left) {
        std::string s = w.screen();
        size_t start = 0;
        for (size_t r = 0; r < row && start != std::string::npos; ++r)
            start = s.find('\n', start) + 1;
        return s.compare(start, left + 15, std::string(left, ' ') + " Alt-Z for Help") == 0;
    };
    EXPECT_TRUE(eventually([&] { return status_at(24, 0); }, 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("Kestrova needs a window"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.resize(120, 40));
    EXPECT_TRUE(eventually([&] { return status_at(7 + 24, 20); }, 5000)) << w.screen();
    std::string before = w.screen();
    EXPECT_TRUE(eventually([&] { return w.screen() != before; }, 5000)) << "the host's lines still arrive";
    EXPECT_TRUE(eventually([&] { return status_at(7 + 24, 20); }, 5000)) << w.screen();
    ASSERT_TRUE(w.resize(80, 25));
    EXPECT_TRUE(eventually([&] { return status_at(24, 0); }, 5000)) << w.screen();
    EXPECT_FALSE(w.program_ended());
}

// The host draws on the first and the 39th row of a 39-row terminal, then, after a key,
// ten times a second a numbered line on whatever its last row is (a row past the last is
// kept to the last).
const char *const kTallHost =
    "stty raw -echo\n"
    "printf '\\033[2J\\033[1;1HTOP-ROW\\033[39;1HROW-39-OF-39'\n"
    "printf '\\033[20;1HREADY'\n"
    "head -c 1 >/dev/null\n"
    "i=0; while [ $i -lt 900 ]; do printf '\\033[99;1Htick %d' $i; i=$((i+1)); sleep 0.1; done\n";

// The tmux row that holds `text`, or -1.
int row_holding(const std::string &screen, const std::string &text)
{
    size_t at = screen.find(text);
    if (at == std::string::npos)
        return -1;
    int row = 0;
    for (size_t i = 0; i < at; ++i)
        row += screen[i] == '\n' ? 1 : 0;
    return row;
}

// The row's text from `column` on.
std::string screen_row(const std::string &screen, int row, size_t column)
{
    size_t start = 0;
    for (int r = 0; r < row && start != std::string::npos; ++r) {
        start = screen.find('\n', start);
        start = start == std::string::npos ? start : start + 1;
    }
    if (start == std::string::npos)
        return "";
    std::string line = screen.substr(start, screen.find('\n', start) - start);
    return line.size() > column ? line.substr(column) : "";
}

TEST(FidelityE2e, TallScreenFollowsTheWindowWhileTheHostWrites)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.CFG", "tallscreen=On\r\n");
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    write_file(scene.home() + "/host.sh", kTallHost);
    std::string phonebook = "5551000 = exec:cd " + scene.home() + " && sh host.sh\n";
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, phonebook));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Alt-Z for Help", 10000)) << w.screen();
    ASSERT_TRUE(w.resize(120, 40));
    // The status line on the window's last row, the 80 columns in the middle of its 120.
    auto status_on = [&](int row, size_t left) {
        return screen_row(w.screen(), row, left).rfind(" Alt-Z for Help", 0) == 0;
    };
    ASSERT_TRUE(eventually([&] { return status_on(39, 20); }, 5000)) << w.screen();
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    ASSERT_TRUE(w.type(" d"));
    ASSERT_TRUE(w.wait_for("READY", 20000)) << w.screen();

    std::string screen = w.screen();
    EXPECT_EQ(row_holding(screen, "TOP-ROW"), 0) << screen;
    EXPECT_EQ(row_holding(screen, "ROW-39-OF-39"), 38) << screen;
    EXPECT_EQ(screen_row(screen, 38, 20).rfind("ROW-39-OF-39", 0), 0u) << screen;
    EXPECT_TRUE(status_on(39, 20)) << screen;
    ASSERT_TRUE(w.type("g"));
    // The host's ticks land on the last row above the status line as they arrive.
    auto tick_on = [&](int row, size_t left) {
        std::string before = screen_row(w.screen(), row, left);
        return before.rfind("tick ", 0) == 0 &&
               eventually([&] { std::string now = screen_row(w.screen(), row, left);
                                return now.rfind("tick ", 0) == 0 && now != before; }, 3000);
    };
    EXPECT_TRUE(eventually([&] { return tick_on(38, 20); }, 5000)) << w.screen();

    // 80x25: 24 terminal rows and the status line; the host's next tick is on row 24.
    ASSERT_TRUE(w.resize(80, 25));
    EXPECT_TRUE(eventually([&] { return status_on(24, 0); }, 5000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return tick_on(23, 0); }, 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("Kestrova needs a window"), std::string::npos) << w.screen();

    // Too small for 80x25: the notice, whatever the setting.
    ASSERT_TRUE(w.resize(70, 20));
    EXPECT_TRUE(w.wait_for("Kestrova needs a window of at least 80x24; this one is 70x20", 5000)) << w.screen();

    // Back to 120x40: the terminal grows to 39 rows again while the ticks go on.
    ASSERT_TRUE(w.resize(120, 40));
    EXPECT_TRUE(eventually([&] { return status_on(39, 20); }, 5000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return tick_on(38, 20); }, 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("Kestrova needs a window"), std::string::npos) << w.screen();
    EXPECT_FALSE(w.program_ended());
}

// A telnet call learns the tall terminal's size at the start and at each change.
TEST(FidelityE2e, TallScreenSizeGoesToTheTelnetBoard)
{
    LoopbackServer board;
    ASSERT_TRUE(board.start_telnet({"--board"}, "."));
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.CFG", "tallscreen=On\r\n");
    write_file(scene.home() + "/KESTROVA.DIR", "entry=Board|telnet://127.0.0.1:" + std::to_string(board.port()) +
                                                   "|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n");
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Alt-Z for Help", 10000)) << w.screen();
    ASSERT_TRUE(w.resize(120, 40));
    ASSERT_TRUE(eventually([&] { return screen_row(w.screen(), 39, 20).rfind(" Alt-Z for Help", 0) == 0; }, 5000))
        << w.screen();
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    ASSERT_TRUE(w.type(" d"));
    ASSERT_TRUE(w.wait_for("Welcome to the telnet test board", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for("Terminal ansi, window 80x39", 5000)) << w.screen() << board.log();
    ASSERT_TRUE(w.resize(80, 30));
    EXPECT_TRUE(w.wait_for("Window now 80x29", 5000)) << w.screen() << board.log();
    ASSERT_TRUE(w.resize(70, 20));  // the notice; the terminal keeps its 24 rows
    EXPECT_TRUE(w.wait_for("Window now 80x24", 5000)) << board.log();
    ASSERT_TRUE(w.resize(120, 40));
    EXPECT_TRUE(w.wait_for("Window now 80x39", 5000)) << w.screen() << board.log();
}

// ---------------------------------------------------------------- every character a host sends

// Lines of a UTF-8 host, each checked against plain tmux showing the same bytes: accented
// letters and symbols, CJK and Hangul (two cells each), combining marks, a row of wide
// characters that wraps at the margin as xterm wraps it; then a malformed sequence, which
// xterm shows as U+FFFD and tmux leaves out.
const std::string kUnicodeLines[] = {
    "h\u00e9llo w\u00f6rld \u2192 \u2713 \u25cf \u00bd \u2122 \u2211 \u00c5ngstr\u00f6m",
    "\u4e2d\u6587\u5b57\u5e55 \u65e5\u672c\u8a9e \ud55c\uad6d\uc5b4 \uff71\uff72 \uff21\uff22 end",
    "cafe\u0301 nai\u0308ve x\u20dd \u4e2d\u0301| \u200bzero-width",
    "a" + std::string(39 * 3, ' ') + "\u4e2dX",  // 39 wide characters put in below
};
const std::string kMalformed = "bad\xff\xc3(end";

std::string unicode_stream()
{
    std::string wrap = kUnicodeLines[3];
    std::string wide;
    for (int i = 0; i < 39; ++i)
        wide += "\u4e2d";
    wrap.replace(1, 39 * 3, wide);
    std::string s = "\x1b[2J\x1b[H";
    for (int i = 0; i < 3; ++i)
        s += kUnicodeLines[i] + "\r\n";
    return s + wrap;
}

// The first rows of a window's screen.
std::vector<std::string> first_rows(const std::string &screen, int n)
{
    std::vector<std::string> rows;
    size_t start = 0;
    for (int r = 0; r < n && start < screen.size(); ++r) {
        size_t end = screen.find('\n', start);
        rows.push_back(screen.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? screen.size() : end + 1;
    }
    return rows;
}

TEST(FidelityE2e, EveryCharacterAUtf8HostSends)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    write_file(scene.home() + "/stream.bin", unicode_stream());
    write_file(scene.home() + "/malformed.bin", "\r\n" + kMalformed);
    // History first: filler, a line with a CJK word, more filler; then the lines.
    write_file(scene.home() + "/host.sh",
               "stty raw -echo\n"
               "printf 'READY\\r\\n'\n"
               "head -c 1 >/dev/null\n"
               "i=0; while [ $i -lt 60 ]; do printf 'filler %d\\r\\n' $i; i=$((i+1)); done\n"
               "printf 'the word \\346\\244\\234\\347\\264\\242 is here\\r\\n'\n"
               "i=0; while [ $i -lt 60 ]; do printf 'more filler %d\\r\\n' $i; i=$((i+1)); done\n"
               "cat stream.bin\n"
               "sleep 2; cat malformed.bin\n"
               "sleep 60\n");
    std::string phonebook = "5551000 = exec:cd " + scene.home() + " && sh host.sh\n";
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, phonebook, {"/D1"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("READY", 20000)) << w.screen();

    // The capture on before the host goes on.
    ASSERT_TRUE(w.key("M-l"));
    ASSERT_TRUE(w.wait_for("File name:", 5000)) << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for(" CAP", 5000)) << w.screen();
    ASSERT_TRUE(w.type("g"));
    ASSERT_TRUE(w.wait_for("\u4e2dX", 10000)) << w.screen();

    // The same bytes in a plain tmux window of the same size.
    TmuxSession plain;
    ASSERT_TRUE(plain.start({"/bin/sh", "-c", "cat stream.bin; sleep 60"}, {}, scene.home()));
    ASSERT_TRUE(plain.wait_for("\u4e2dX", 10000)) << plain.screen();
    std::string cursor = w.display("#{cursor_x},#{cursor_y}");
    std::vector<std::string> ours = first_rows(w.screen(), 5);
    std::vector<std::string> theirs = first_rows(plain.screen(), 5);
    ASSERT_EQ(ours.size(), 5u) << w.screen();
    for (size_t r = 0; r < 5; ++r)
        EXPECT_EQ(ours[r], theirs[r]) << "row " << r;
    EXPECT_EQ(ours[0], kUnicodeLines[0]);
    EXPECT_EQ(cursor, plain.display("#{cursor_x},#{cursor_y}")) << "the cursor after the wrapped row";
    EXPECT_EQ(cursor, "3,4");
    // The wide characters sit in their columns: the 40th did not fit at the last column.
    EXPECT_EQ(ours[4], "\u4e2dX");

    // The malformed sequence: a replacement character for each bad stretch.
    ASSERT_TRUE(w.wait_for("bad\ufffd\ufffd(end", 10000)) << w.screen();

    // The scroll-back viewer finds the CJK word typed into its search.
    ASSERT_TRUE(w.key("M-b"));
    ASSERT_TRUE(w.wait_for("find text", 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("\u691c\u7d22 is here"), std::string::npos) << "the line is far back";
    ASSERT_TRUE(w.type("f"));
    ASSERT_TRUE(w.wait_for("Search backwards for:", 5000)) << w.screen();
    ASSERT_TRUE(w.type("\u691c\u7d22"));
    ASSERT_TRUE(w.wait_for("\u691c\u7d22", 5000)) << "the field shows what was typed\n" << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(w.wait_for("the word \u691c\u7d22 is here", 5000)) << w.screen();
    ASSERT_TRUE(w.key("Escape"));

    // The capture holds the bytes that came, the wide, marked and malformed ones as they were.
    std::string capture_file = scene.home() + "/KESTROVA.CAP";
    EXPECT_TRUE(eventually([&] { return read_file(capture_file).find(kMalformed) != std::string::npos; }, 5000))
        << read_file(capture_file);
    std::string captured = read_file(capture_file);
    EXPECT_NE(captured.find("the word \u691c\u7d22 is here\r\n"), std::string::npos);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(captured.find(kUnicodeLines[i] + "\r\n"), std::string::npos) << "line " << i;
}

}  // namespace
