// vttest as the host of the real program (VT102) in tmux, through the virtual modem: each
// screen is read back and held to what vttest's own text on it asks for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_session.h"

namespace {

class Vttest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(scene.home() + "/KESTROVA.DIR",
                   "; Kestrova dialing directory\n"
                   "entry=vttest|5551000|115200|N|8|1|2|6|0|0|0|1|0|1|||0\n");
        // The modem's pseudo-terminal starts raw; vttest expects a terminal line as a
        // login would leave it.
        ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:stty sane; vttest 24x80\n", {"/D1"}));
        ASSERT_TRUE(w().wait_for("Enter choice number (0 - 12)", 20000)) << w().screen();
    }
    TmuxSession &w() { return scene.window(); }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        std::string s = w().screen();
        size_t start = 0;
        while (start < s.size()) {
            size_t end = s.find('\n', start);
            if (end == std::string::npos)
                end = s.size();
            out.push_back(s.substr(start, end - start));
            start = end + 1;
        }
        out.resize(25);
        return out;
    }
    void choose(const char *item)
    {
        ASSERT_TRUE(w().type(item));
        ASSERT_TRUE(w().key("Enter"));
    }
    // Waits for a new screen that shows `text`, and leaves with it read.
    std::vector<std::string> screen_with(const std::string &text)
    {
        bool seen = false;
        for (int i = 0; i < 200 && !seen; ++i) {
            std::string now = w().screen();
            seen = now != last_ && now.find(text) != std::string::npos;
            if (!seen)
                usleep(50000);
        }
        EXPECT_TRUE(seen) << "waiting for: " << text << "\n" << w().screen();
        usleep(300000);  // the rest of the screen follows its text
        last_ = w().screen();
        return rows();
    }
    void next()
    {
        last_ = w().screen();
        ASSERT_TRUE(w().key("Enter"));
    }
    // The row that starts with `label`, or an empty text.
    static std::string row_starting(const std::vector<std::string> &s, const std::string &label)
    {
        for (const std::string &r : s)
            if (r.rfind(label, 0) == 0)
                return r;
        return "";
    }
    std::string last_;
    E2eSession scene;
};

std::string times(const std::string &piece, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// Menu 1: the frame of *'s, +'s and E's; autowrap after DECCOLM; controls inside
// sequences; leading zeros.
TEST_F(Vttest, CursorMovements)
{
    choose("1");
    auto s = screen_with("with  one (1) free position around it.");
    EXPECT_EQ(s[0], times("*", 80));
    EXPECT_EQ(s[1], "*" + times("+", 78) + "*");
    for (int r = 2; r < 22; ++r)
        EXPECT_EQ(s[r].substr(0, 2) + s[r].substr(s[r].size() - 2), "*++*") << "row " << r << ": " << s[r];
    EXPECT_EQ(s[22], "*" + times("+", 78) + "*");
    EXPECT_EQ(s[23], times("*", 80));
    EXPECT_EQ(s[8], "*+        " + times("E", 60) + "        +*");
    EXPECT_EQ(s[15], "*+        " + times("E", 60) + "        +*");
    next();
    // The same frame for 132 columns, which this 80-column terminal cannot show; then the
    // autowrap screen, drawn on a screen DECCOLM cleared.
    screen_with("with  one (1) free position around it.");
    next();
    s = screen_with("Test of autowrap, mixing control and print characters.");
    for (int r = 2; r < 20; ++r) {
        std::string want = std::string(1, static_cast<char>('I' + r - 2)) + std::string(78, ' ') +
                           static_cast<char>('i' + r - 2);
        EXPECT_EQ(s[r], want) << "row " << r;
    }
    next();
    usleep(1000000);  // its 132-column repetition looks the same at 80
    next();
    s = screen_with("Below should be four identical lines:");
    for (int r = 3; r < 7; ++r)
        EXPECT_EQ(s[r], "A B C D E F G H I") << "row " << r;
    next();
    s = screen_with("Test of leading zeros in ESC sequences.");
    EXPECT_EQ(s[3], "This is a correct sentence");  // two lines below the request
    next();
    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 12)", 10000)) << w().screen();
}

// Menu 2: wrap-around, tabs, the 80-column screens, origin mode, save and restore.
TEST_F(Vttest, ScreenFeatures)
{
    choose("2");
    auto s = screen_with("(Test of WRAP AROUND mode setting.)");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(s[r], times("*", 80)) << "row " << r;
    EXPECT_EQ(s[3], "");
    next();
    s = screen_with("Test of TAB setting/resetting.");
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(std::count(s[0].begin(), s[0].end(), '*'), 13) << s[0];
    next();
    screen_with("This is 132 column mode, light background.");
    next();
    s = screen_with("This is 80 column mode, light background.");
    for (int r = 2; r < 20; ++r)
        EXPECT_EQ(s[r].find("This is 80 column mode"), static_cast<size_t>(r)) << "row " << r << ": " << s[r];
    next();
    screen_with("This is 132 column mode, dark background.");
    next();
    screen_with("This is 80 column mode, dark background.");
    for (const char *scroll : {"Soft scroll down region [12..13]", "Soft scroll down region [1..24]",
                               "Jump scroll down region [12..13]", "Jump scroll down region [1..24]"}) {
        next();
        screen_with(scroll);
    }
    next();
    s = screen_with("This line should be the one above the bottom of the screen.");
    EXPECT_EQ(s[22].rfind("This line should be the one above the bottom of the screen.", 0), 0u) << s[22];
    EXPECT_EQ(s[23], "Origin mode test. This line should be at the bottom of the screen.");
    next();
    s = screen_with("This line should be at the top of the screen.");
    EXPECT_EQ(s[0].rfind("This line should be at the top of the screen.", 0), 0u) << s[0];
    EXPECT_EQ(s[23], "Origin mode test. This line should be at the bottom of the screen.");
    next();
    screen_with("Dark background. Push <RETURN>");
    next();
    screen_with("Light background. Push <RETURN>");
    next();
    s = screen_with("Test of the SAVE/RESTORE CURSOR feature.");
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(s[r], "AAAAA") << "row " << r;
    // Ten of each flavour: ESC 8 gives the line-drawing set back with the cursor.
    EXPECT_EQ(row_starting(s, "stars:"), "stars:     " + times(times("*", 10) + "  ", 4) + times("*", 10));
    EXPECT_EQ(row_starting(s, "line:"), "line:      " + times(times("\u2500", 10) + "  ", 4) + times("\u2500", 10));
    EXPECT_EQ(row_starting(s, "x'es:"), "x'es:      " + times(times("x", 10) + "  ", 4) + times("x", 10));
    EXPECT_EQ(row_starting(s, "diamonds:"), "diamonds:  " + times(times("\u2666", 10) + "  ", 4) + times("\u2666", 10));
    next();
    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 12)", 10000)) << w().screen();
}

// Menus 3, 6, 7 and 10: DEC special graphics; DSR, CPR and DA answered as a VT102; the
// VT52 mode a VT102 has; the reset menu.
TEST_F(Vttest, CharacterSetsReportsVt52AndReset)
{
    choose("3");
    auto s = screen_with("These are the installed character sets.");
    EXPECT_EQ(s[13].rfind("         \u2666\u2592", 0), 0u) << s[13];
    EXPECT_NE(s[13].find("\u2518\u2510\u250c\u2514\u253c"), std::string::npos) << s[13];
    EXPECT_NE(s[13].find("\u251c\u2524\u2534\u252c\u2502"), std::string::npos) << s[13];
    EXPECT_EQ(s[21].rfind("         `abcdefghijklmnopqrstuvwxyz{|}~", 0), 0u) << "no stray designations: " << s[21];
    next();

    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 12)", 10000));
    choose("6");
    ASSERT_TRUE(w().wait_for("Menu 6: Terminal Reports/Responses", 10000)) << w().screen();
    choose("3");
    s = screen_with("Push <RETURN>");
    std::string reports = w().screen();
    EXPECT_NE(reports.find("Report is: <27> [ 0 n  -- means \"TERMINAL OK\""), std::string::npos) << reports;
    EXPECT_EQ(row_starting(s, "Report is: <27> [ 5 ; 1 R  -- OK"), "Report is: <27> [ 5 ; 1 R  -- OK") << reports;
    EXPECT_EQ(reports.find("Unknown response"), std::string::npos) << reports;
    next();
    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 7)", 10000)) << w().screen();
    choose("4");
    s = screen_with("Push <RETURN>");
    EXPECT_EQ(row_starting(s, "Report is:"), "Report is: <27> [ ? 6 c  -- means VT102");
    next();
    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 7)", 10000)) << w().screen();
    choose("7");
    s = screen_with("Push <RETURN>");
    EXPECT_NE(w().screen().find("Test of the \"Request Terminal Parameters\" feature, argument 1."), std::string::npos);
    EXPECT_EQ(w().screen().find("Bad format"), std::string::npos) << w().screen();
    next();
    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 7)", 10000)) << w().screen();
    choose("0");

    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 12)", 10000));
    choose("7");
    s = screen_with("rectangle of \"*\"s with \"!\"s on the inside");
    EXPECT_NE(w().screen().find("The screen should be cleared,"), std::string::npos);
    next();
    s = screen_with("This is the special graphics character set:");
    next();
    EXPECT_TRUE(w().wait_for("Response was  <27> / Z", 10000)) << w().screen();
    next();

    ASSERT_TRUE(w().wait_for("Enter choice number (0 - 12)", 10000)) << w().screen();
    choose("10");
    ASSERT_TRUE(w().wait_for("Menu 10: Test of reset and self-test", 10000)) << w().screen();
    choose("1");
    screen_with("The terminal will now be RESET. Push <RETURN>");
    next();
    // RIS: the screen cleared and the cursor home, where vttest's next text lands.
    s = screen_with("Push <RETURN>");
    EXPECT_EQ(s[0], "Push <RETURN>");
    for (int r = 1; r < 24; ++r)
        EXPECT_EQ(s[r], "") << "row " << r;
}

}  // namespace
