// One program in an 80x25 tmux window on a private tmux server, for end-to-end tests:
// send keys, read the screen; the server and its socket go away with the object.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "temp_dir.h"

class TmuxSession {
public:
    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession &) = delete;
    TmuxSession &operator=(const TmuxSession &) = delete;

    // Runs argv (no shell in between) with env ("NAME=value") added, in cwd.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &cwd);
    // Text typed as it is; and keys by tmux's names ("Enter", "M-h", "F1", "C-c").
    bool type(const std::string &text);
    bool key(const std::string &name);
    // Text pasted byte for byte, bracketed (CSI 200 ~ ... CSI 201 ~) when the program asked
    // for bracketed paste, as a terminal pastes.
    bool paste(const std::string &text);
    // The 25 lines of the window as text; with_colours adds the SGR sequences tmux saw.
    std::string screen(bool with_colours = false);
    // Waits until text is on the screen; false after timeout_ms.
    bool wait_for(const std::string &text, int timeout_ms);
    // Resizes the window (the program sees SIGWINCH).
    bool resize(int columns, int rows);
    // The innermost process running in the window (the program itself, not the shells
    // that wait for it), or -1.
    long innermost_pid();
    // tmux's value of a format such as "#{alternate_on}" for the window.
    std::string display(const std::string &format);
    // Whether the program in the window has ended, and its exit status when it has (-1
    // otherwise, or when a signal ended it).
    bool program_ended();
    int exit_status();

private:
    std::string tmux(const std::vector<std::string> &args, int *exit_code = nullptr);
    TempDir dir_;
    std::string socket_;
    bool started_ = false;
};

std::string tmux_binary();  // tmux from PATH, empty when it is not installed

// Asks done every 50 ms until it holds; false once timeout_ms have passed without it.
bool eventually(const std::function<bool()> &done, int timeout_ms);

// The program's status line and what follows it on the window, "" when it is not shown.
std::string status_row(TmuxSession &w);
