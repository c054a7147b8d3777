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

    // The window's size when start opens it: 80x25 unless set before.
    void size_at_start(int columns, int rows)
    {
        start_columns_ = columns;
        start_rows_ = rows;
    }
    // Runs argv (no shell in between) with env ("NAME=value") added, in cwd.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &cwd);
    // Text typed as it is; and keys by tmux's names ("Enter", "M-h", "F1", "C-c").
    bool type(const std::string &text);
    bool key(const std::string &name);
    // Text pasted byte for byte, bracketed (CSI 200 ~ ... CSI 201 ~) when the program asked
    // for bracketed paste, as a terminal pastes.
    bool paste(const std::string &text);
    // The lines of the window (25 unless sized otherwise) as text; with_colours adds the SGR sequences tmux saw.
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
    int start_columns_ = 80;
    int start_rows_ = 25;
};

std::string tmux_binary();  // tmux from PATH, empty when it is not installed

// Asks done every 50 ms until it holds; false once timeout_ms have passed without it.
bool eventually(const std::function<bool()> &done, int timeout_ms);

// The program's status line and what follows it on the window, "" when it is not shown.
std::string status_row(TmuxSession &w);

// The window's row (from 0) that holds the bottom edge of the frame around text: the
// first frame corner at or left of text, on its row or above, and the corner under it
// that closes the frame. -1 when text is not on the screen or its frame does not close
// in the window.
int frame_bottom_row(const std::string &screen, const std::string &text);
