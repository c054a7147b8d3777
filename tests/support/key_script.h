// A scripted keyboard for the console: each time a key wait finds the queue empty, the
// screen is kept and the next key of the script is queued. What a wait gets once the
// script has run out is chosen per test, so a wrong turn unwinds instead of hanging.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/shadow_screen.h"

// In a script: no key at this wait (the wait goes on by itself).
constexpr KeyCode kNoKey = -2;

enum class ScriptEnd {
    esc,           // every later wait gets Esc at once
    esc_later,     // fifty more waits without a key, then Esc at each
    input_closed,  // the console's input ends (its pipe is closed), so every wait returns Esc
};

class KeyScript {
public:
    explicit KeyScript(ScriptEnd end = ScriptEnd::esc) : end_(end) {}
    ~KeyScript();
    KeyScript(const KeyScript &) = delete;
    KeyScript &operator=(const KeyScript &) = delete;

    // The console on these descriptors, its key waits answered by this script.
    void attach(int in_fd, int out_fd);
    // The console and the keyboard reset first, then as attach.
    void attach_fresh(int in_fd, int out_fd);
    // The console reading a pipe of the script's own that nobody writes to (closed when
    // the script runs out with ScriptEnd::input_closed), writing to out_fd.
    void attach_pipe(int out_fd = -1);
    // The console on the same descriptors, without the script.
    void detach();

    // A new script; the screens seen so far are forgotten.
    void play(std::vector<KeyCode> keys);
    const std::vector<ShadowScreen> &screens() const { return seen; }
    // Whether a screen seen at a wait shows the text; the first such wait, or -1.
    bool seen_shows(const std::string &text) const;
    int first_seen(const std::string &text) const;

    std::vector<ShadowScreen> seen;  // the screen at each wait, in order
    int extra_escapes = 0;           // Escs given after the script had run out
    std::function<void()> on_wait;   // at every wait, after the screen is kept, before the key

private:
    static void idle(void *self);
    void next_key();
    void close_pipe();

    ScriptEnd end_;
    std::vector<KeyCode> keys_;
    size_t next_ = 0;
    int waits_past_end_ = 0;
    int pipe_[2] = {-1, -1};
};

// A fresh console whose keys come from the script on its own pipe, the menu colours set
// for the checks; the console is reset again when it goes.
class ScriptedConsole : public KeyScript {
public:
    explicit ScriptedConsole(ScriptEnd end = ScriptEnd::input_closed);
    ~ScriptedConsole();
};

// Keys that type a text.
std::vector<KeyCode> typed(const std::string &text);
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode> &b);

// width characters of row y from column x (cut at the right edge).
std::string text_at(const ShadowScreen &s, int x, int y, int width);
// The same as text_at, row first; the whole row by default.
std::string row_text(const ShadowScreen &s, int row, int x = 0, int width = kScreenColumns);
// The same on the console's shadow_screen.
std::string row_text(int row, int x = 0, int width = kScreenColumns);
bool screen_shows(const ShadowScreen &s, const std::string &text);
// Whether the screen's words, in reading order, hold the text: blanks and a box's side
// edges count as one space, so a text wrapped onto the next row still reads as written.
bool screen_reads(const ShadowScreen &s, const std::string &text);
// Every row followed by '\n'.
std::string screen_text(const ShadowScreen &s);

// The menu colours the screens are checked against: Yellow on Blue, Light Cyan border.
void menu_colours_for_tests();
