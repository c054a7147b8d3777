// The commands that run outside programs, in a real terminal: the real program in an
// 80x25 tmux window, started from a shell as a user would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

// Drives the program with tmux key strokes and judges it by the text tmux captures from its
// window. SetUp starts a tmux server, a shell in it and the program in that shell, so a test
// begins at the program's opening screen. The tests send keys, poll with wait_for until a text
// shows or goes, and use expect_picture to see that the whole screen came back. They end with
// quit, which reads the exit status echoed by the shell, and TearDown then kills the server.
class ToolsTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (shell_output("command -v tmux").empty())
            GTEST_SKIP() << "tmux is not installed";
        // The process id gives concurrent test runs separate tmux servers, apart from the user's
        // own.
        socket = "kestrova-viewer-" + std::to_string(getpid());
        editor = dir.file("editor.sh");
        // The script records its full argument in edited.txt beside itself but prints just the
        // base name, then blocks on read so that the test can see it running.
        write_file(editor,
                   "#!/bin/sh\n"
                   "echo \"$1\" > \"$(dirname \"$0\")/edited.txt\"\n"
                   "echo EDITOR-RUNNING-ON \"$(basename \"$1\")\"\n"
                   "read answer\n");
        chmod(editor.c_str(), 0755);
        tmux("new-session -d -x 80 -y 25 -s check 'env -u TMUX SHELL=/bin/sh PS1=\"$ \" sh'");
        tmux("set-option -g status off");
        tmux("set-option -g window-size manual");
        tmux("send-keys -t check 'echo SHELL-BEFORE' Enter");
        ASSERT_TRUE(wait_for("SHELL-BEFORE"));
        write_file(dir.file("KESTROVA.CFG"), "editor=\"" + editor + "\"\r\n");
        // The typed line itself holds PEER-EXIT-$?, so the text PEER-EXIT-0 that quit waits for
        // can only come from the shell after the program has ended with status 0.
        tmux("send-keys -t check 'cd " + dir.path() + " && KESTROVA_HOME=" + dir.path() +
             " KESTROVA_COM1=/nonexistent/kestrova-test-com1 " + KESTROVA_BINARY + "; echo PEER-EXIT-$?' Enter");
        ASSERT_TRUE(wait_for("on special keys.")) << screen();
    }
    void TearDown() override { shell_output("tmux -L " + socket + " kill-server 2>/dev/null"); }

    // The empty configuration file keeps the user's tmux settings out, and error output is
    // returned with the rest so that it shows in failure messages.
    std::string tmux(const std::string &args) { return shell_output("tmux -f /dev/null -L " + socket + " " + args + " 2>&1"); }
    std::string screen() { return tmux("capture-pane -p -t check"); }
    // With present false this waits for the text to go. A text that has not appeared yet counts as
    // gone, so wait for it to show first.
    bool wait_for(const std::string &text, bool present = true)
    {
        // 500 pauses of 20 ms give at least ten seconds before the wait fails.
        for (int i = 0; i < 500; ++i) {
            if ((screen().find(text) != std::string::npos) == present)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The program's screen, whole: 24 terminal lines and the status line.
    std::string picture_fault()
    {
        // An empty result means the picture is right; otherwise it names the first fault found and
        // carries the whole capture.
        std::string text = screen();
        std::vector<std::string> rows;
        std::string line;
        for (char c : text) {
            if (c == '\n') {
                rows.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        // Must come before the checks below, which index rows up to 24.
        if (rows.size() < 25)
            return "only " + std::to_string(rows.size()) + " rows:\n" + text;
        const char *const banner[] = {"Kestrova v1.1 for Linux - a modem communications program",
                                      "Serial ports COM1-COM4 (and up), Hayes AT command modems.", "", "", "",
                                      "Press ALT-Z for help on special keys."};
        // tmux drops trailing spaces from captured rows, so a blank row compares equal to an empty
        // string.
        for (size_t r = 0; r < 6; ++r) {
            if (rows[r] != banner[r])
                return "row " + std::to_string(r) + " is wrong:\n" + text;
        }
        // Rows 6 to 8 are left out of both loops, so text there is not judged.
        for (size_t r = 9; r < 24; ++r) {
            if (rows[r].find_first_not_of(' ') != std::string::npos)
                return "row " + std::to_string(r) + " is not blank:\n" + text;
        }
        if (rows[24].rfind(" Alt-Z for Help", 0) != 0)
            return "the status line is wrong:\n" + text;
        return "";
    }
    void expect_picture()
    {
        std::string fault;
        // A redraw may be caught half done, so a fault counts only if it is still there after 250
        // tries, at least five seconds.
        for (int i = 0; i < 250; ++i) {
            fault = picture_fault();
            if (fault.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << fault;
    }

    // Alt-X and Yes; offline, nothing more is asked.
    void quit()
    {
        tmux("send-keys -t check M-x");
        ASSERT_TRUE(wait_for("Exit Kestrova?")) << screen();
        tmux("send-keys -t check y");
        ASSERT_TRUE(wait_for("PEER-EXIT-0")) << screen();
    }

    std::string socket;
    std::string editor;
    TempDir dir;
};

TEST_F(ToolsTmux, CommandOutputStaysUntilAKeyThenTheScreenComesBack)
{
    expect_picture();
    tmux("send-keys -t check M-v");
    ASSERT_TRUE(wait_for("Command to run:")) << screen();
    // The shell works out 6*7, so OUTPUT-42 cannot be the echo of the typed line; it proves that
    // the command ran.
    tmux("send-keys -t check 'echo OUTPUT-$((6*7))' Enter");
    ASSERT_TRUE(wait_for("Press any key to return to Kestrova...")) << screen();
    EXPECT_NE(screen().find("OUTPUT-42"), std::string::npos);
    // 0 means the pane shows the normal screen, where the shell's output belongs; 1, checked after
    // the return, means the alternate screen.
    EXPECT_EQ(tmux("display -p -t check '#{alternate_on}'"), "0\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(screen().find("OUTPUT-42"), std::string::npos);  // still waiting
    tmux("send-keys -t check x");
    ASSERT_TRUE(wait_for("OUTPUT-42", false)) << screen();
    expect_picture();
    EXPECT_EQ(tmux("display -p -t check '#{alternate_on}'"), "1\n");

    // The program still takes its keys: Alt-V again offers the same command.
    tmux("send-keys -t check M-v");
    ASSERT_TRUE(wait_for("echo OUTPUT-$((6*7))")) << screen();
    tmux("send-keys -t check Escape");
    expect_picture();

    // Ctrl-C ends the command, not the program that started it.
    tmux("send-keys -t check M-v");
    ASSERT_TRUE(wait_for("Command to run:")) << screen();
    // The sleep outlasts the ten seconds of pauses in wait_for, so the return prompt must come
    // from Ctrl-C and not from the command ending by itself.
    tmux("send-keys -t check 'sleep 30; echo NOT-INTERRUPTED' Enter");
    ASSERT_TRUE(wait_for("Command to run:", false)) << screen();
    // Gives the command time to start, so that Ctrl-C reaches it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux("send-keys -t check C-c");
    ASSERT_TRUE(wait_for("Press any key to return to Kestrova...")) << screen();
    tmux("send-keys -t check x");
    expect_picture();
    quit();
}

TEST_F(ToolsTmux, ShellRunsUntilExit)
{
    tmux("send-keys -t check M-j");
    ASSERT_TRUE(wait_for("Type exit to return to Kestrova.")) << screen();
    tmux("send-keys -t check 'echo IN-SHELL-$((2+3))' Enter");
    ASSERT_TRUE(wait_for("IN-SHELL-5")) << screen();
    // Ctrl-C belongs to the shell's foreground program, not to ours.
    tmux("send-keys -t check 'sleep 30' Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux("send-keys -t check C-c");
    tmux("send-keys -t check 'echo AFTER-CTRL-C' Enter");
    ASSERT_TRUE(wait_for("AFTER-CTRL-C")) << screen();
    tmux("send-keys -t check exit Enter");
    // The shell's text has to leave the screen before the picture is judged.
    ASSERT_TRUE(wait_for("IN-SHELL-5", false)) << screen();
    expect_picture();
    quit();
}

TEST_F(ToolsTmux, EditorOpensTheFileAndReturns)
{
    write_file(dir.file("notes.txt"), "hello\n");
    tmux("send-keys -t check M-a");
    ASSERT_TRUE(wait_for("Edit which file?")) << screen();
    tmux("send-keys -t check notes.txt Enter");
    ASSERT_TRUE(wait_for("EDITOR-RUNNING-ON notes.txt")) << screen();
    // Answers the script's read, which lets it end.
    tmux("send-keys -t check Enter");
    ASSERT_TRUE(wait_for("EDITOR-RUNNING-ON", false)) << screen();
    expect_picture();
    // A bare name was typed, yet the editor must receive it with the program's folder in front;
    // the newline comes from the script's echo.
    EXPECT_EQ(read_file(dir.file("edited.txt")), dir.path() + "/notes.txt\n");
    quit();
}

}  // namespace
