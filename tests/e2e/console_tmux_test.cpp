// The console on a real terminal emulator: a small program on the console library in an
// 80x25 tmux window, with Ctrl-C, window changes and SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

class Tmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (shell_output("command -v tmux").empty())
            GTEST_SKIP() << "tmux is not installed";
        socket = "kestrova-console-" + std::to_string(getpid());
        tmux("new-session -d -x 80 -y 25 -s check 'env -u TMUX sh'");
        tmux("set-option -g status off");
        // Window size follows the session's size requests.
        tmux("set-option -g window-size manual");
    }
    void TearDown() override { shell_output("tmux -L " + socket + " kill-server 2>/dev/null"); }

    std::string tmux(const std::string &args) { return shell_output("tmux -f /dev/null -L " + socket + " " + args + " 2>&1"); }
    std::string screen() { return tmux("capture-pane -p -t check"); }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::string text = screen(), line;
        for (char c : text) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return out;
    }
    // Waits (up to 10 s) until the screen holds the text.
    bool wait_for(const std::string &text)
    {
        for (int i = 0; i < 500; ++i) {
            if (screen().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void resize(int columns, int rows)
    {
        tmux("resize-window -t check -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    // The picture is whole: the frame, the text, both bottom corners, and nothing else
    // outside its 80 columns and 25 rows, which sit `left` and `top` into the window.
    // Empty when it is, else what is wrong.
    std::string picture_fault(size_t left = 0, size_t top = 0)
    {
        std::vector<std::string> rows = lines();
        if (rows.size() < top + 25)
            return "only " + std::to_string(rows.size()) + " rows";
        std::string margin(left, ' ');
        auto inside = [&](size_t r) { return rows[r].rfind(margin, 0) == 0 ? rows[r].substr(left) : std::string(); };
        if (inside(top + 5).find("Console check") == std::string::npos ||
            inside(top + 8).find("Kestrova console check") == std::string::npos)
            return "the frame or its text is missing";
        std::string bottom = inside(top + 24);
        if (bottom.rfind("bottom-left", 0) != 0 || bottom.find("bottom-right") == std::string::npos)
            return "the bottom row is wrong: " + rows[top + 24];
        for (size_t r = 0; r < rows.size(); ++r) {
            std::string beyond;
            size_t chars = 0;  // columns, counted in characters rather than UTF-8 bytes
            for (size_t i = 0; i < rows[r].size(); ++i) {
                if ((static_cast<unsigned char>(rows[r][i]) & 0xC0) != 0x80)
                    ++chars;
                if (chars <= left || chars > left + 80)
                    beyond += rows[r][i];
            }
            if (r < top || r >= top + 25)
                beyond = rows[r];
            if (beyond.find_first_not_of(' ') != std::string::npos)
                return "stale characters in row " + std::to_string(r) + ": " + rows[r];
        }
        return "";
    }
    // The program repaints within a few of its 40 ms waits; allow it plenty.
    void expect_picture(size_t left = 0, size_t top = 0)
    {
        std::string fault;
        for (int i = 0; i < 250; ++i) {
            fault = picture_fault(left, top);
            if (fault.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << fault << "\n" << screen();
    }

    std::string socket;
    TempDir dir;
};

TEST_F(Tmux, DrawsSurvivesCtrlCAndResizesAndGivesTheScreenBackOnSigterm)
{
    std::string pid_file = dir.file("pid");
    tmux("send-keys -t check 'echo SHELL-BEFORE' Enter");
    ASSERT_TRUE(wait_for("SHELL-BEFORE"));
    tmux("send-keys -t check '" + std::string(CONSOLE_PEER) + " " + pid_file + "; echo PEER-EXIT-$?' Enter");
    ASSERT_TRUE(wait_for("Kestrova console check")) << screen();
    expect_picture();
    EXPECT_EQ(tmux("display -p -t check '#{alternate_on}'"), "1\n");

    tmux("send-keys -t check C-c");
    ASSERT_TRUE(wait_for("key 3 (1 keys)")) << screen();
    tmux("send-keys -t check F5 M-x");
    ASSERT_TRUE(wait_for("key 301 (3 keys)")) << screen();

    resize(100, 30);
    EXPECT_EQ(tmux("display -p -t check '#{window_width}x#{window_height}'"), "100x30\n");
    expect_picture(10, 2);
    resize(60, 20);
    ASSERT_TRUE(wait_for("Kestrova needs a window of at least 80x24; this one is 60x20")) << screen();
    resize(80, 25);
    expect_picture();

    std::ifstream in(pid_file);
    int pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(wait_for("PEER-EXIT-0")) << screen();
    EXPECT_NE(screen().find("SHELL-BEFORE"), std::string::npos);  // the shell's own screen
    EXPECT_EQ(screen().find("Kestrova console check"), std::string::npos);
    EXPECT_EQ(tmux("display -p -t check '#{alternate_on}'"), "0\n");
    EXPECT_EQ(tmux("display -p -t check '#{cursor_flag}'"), "1\n");
}

}  // namespace
