// Modal commands driven by a script of keys: each time a command waits for a key, the
// screen is kept and the next key is queued; when the script runs out the input ends,
// so every later wait gets Esc instead of hanging.
#pragma once

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/shadow_screen.h"

class KeyScript {
public:
    KeyScript();  // console and keyboard reset, menu colours set, input from a pipe
    ~KeyScript();
    KeyScript(const KeyScript &) = delete;
    KeyScript &operator=(const KeyScript &) = delete;

    void play(std::vector<KeyCode> keys);
    // The screen at each key wait, in order.
    const std::vector<ShadowScreen> &screens() const;
};

// Keys that type a text.
std::vector<KeyCode> typed(const std::string &text);
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode> &b);

std::string row_text(const ShadowScreen &s, int row, int x = 0, int width = 80);
// Every row joined by '\n'.
std::string screen_text(const ShadowScreen &s);
