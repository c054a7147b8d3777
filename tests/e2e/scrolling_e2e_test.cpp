// A host streaming lines through the real program in tmux, where the flush scrolls the
// terminal instead of repainting it: what tmux shows must still be exactly what the same
// bytes show in a plain tmux window of the terminal rows' size, after full-screen
// scrolling, scrolling inside a region, a pop-up over it and a larger window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_session.h"

namespace {

std::vector<std::string> rows_of(const std::string &screen)
{
    std::vector<std::string> rows;
    size_t start = 0;
    while (start <= screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos)
            end = screen.size();
        rows.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

std::string trimmed(const std::string &text)
{
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// 24 rows of 80 columns from the screen, starting at top/left.
std::vector<std::string> terminal_rows(const std::string &screen, size_t top, size_t left)
{
    std::vector<std::string> all = rows_of(screen);
    std::vector<std::string> rows;
    for (size_t r = top; r < top + 24; ++r) {
        std::string row = r < all.size() ? all[r] : "";
        rows.push_back(trimmed(row.size() > left ? row.substr(left, 80) : ""));
    }
    return rows;
}

std::string numbered(const char *tag, int from, int count)
{
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += std::string(tag) + " line " + std::to_string(i) + " of the stream, scrolled into place\r\n";
    return text;
}

TEST(ScrollingE2e, StreamedLinesMatchAPlainTerminalAfterRegionsPopupsAndResizing)
{
    // Part one scrolls the whole terminal area many times over, part two scrolls inside a
    // region in the middle, then the region is lifted and the whole area scrolls again.
    std::string one = numbered("first", 1, 70) + "PART-ONE-END\r\n";
    std::string two = "\x1b[6;15r\x1b[15;1H" + numbered("region", 1, 25) + "\x1b[r\x1b[24;1H" +
                      numbered("after", 1, 5) + "\x1b[6;15r\x1b[6;1H\x1b[2M\x1b[r\x1b[24;1HDONE-MARK";

    E2eSession scene;
    write_file(scene.home() + "/one.txt", one);
    write_file(scene.home() + "/two.txt", two);
    write_file(scene.home() + "/KESTROVA.DIR",
               "; Kestrova dialing directory\nentry=Host|5551000|115200|N|8|1|2|6|0|0|0|1|0|1|||0|1\n");
    write_file(scene.home() + "/host.sh", "stty raw -echo\ncat one.txt\nhead -c 1 >/dev/null\ncat two.txt\nsleep 60\n");
    std::string phonebook = "5551000 = exec:cd " + scene.home() + " && sh host.sh\n";
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, phonebook, {"/D1"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("PART-ONE-END", 20000)) << w.screen();

    // The same bytes in a plain window of 80x24.
    TmuxSession plain;
    write_file(scene.home() + "/plain.sh",
               "stty raw -echo; while [ ! -e go ]; do sleep 0.05; done; cat one.txt two.txt; exec sleep 60\n");
    ASSERT_TRUE(plain.start({"sh", "plain.sh"}, {}, scene.home()));
    ASSERT_TRUE(plain.resize(80, 24));
    usleep(200000);
    write_file(scene.home() + "/go", "");
    ASSERT_TRUE(plain.wait_for("DONE-MARK", 10000)) << plain.screen();
    std::vector<std::string> expected = terminal_rows(plain.screen(), 0, 0);

    // Larger, so the screen sits in the middle, before part two streams in.
    ASSERT_TRUE(w.resize(120, 40));
    ASSERT_TRUE(w.wait_for("Alt-Z for Help", 5000)) << w.screen();
    ASSERT_TRUE(w.type("x"));
    ASSERT_TRUE(w.wait_for("DONE-MARK", 10000)) << w.screen();
    usleep(300000);
    EXPECT_EQ(terminal_rows(w.screen(), 7, 20), expected) << w.screen();

    // A pop-up over it and gone again, back in a window of the screen's own size.
    ASSERT_TRUE(w.key("M-z"));
    usleep(500000);
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_TRUE(w.resize(80, 25));
    usleep(500000);
    EXPECT_EQ(terminal_rows(w.screen(), 0, 0), expected) << w.screen();
    EXPECT_NE(rows_of(w.screen())[24].find("Alt-Z for Help"), std::string::npos) << w.screen();
}

}  // namespace
