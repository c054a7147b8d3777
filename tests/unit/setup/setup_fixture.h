// The setup screens driven by a script of keys: each time a screen waits for a key, the
// shadow screen is kept and the next key is queued. Past the script's end every wait
// gets Esc, so an unexpected question unwinds instead of hanging the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "key_script.h"
#include "program_test.h"
#include "temp_dir.h"

extern KeyScript key_script;

// Keys, with each character of a text as one key.
struct Keys {
    std::vector<KeyCode> list;
    Keys &text(const std::string &s)
    {
        for (unsigned char c : s)
            list.push_back(c);
        return *this;
    }
    Keys &key(KeyCode k)
    {
        list.push_back(k);
        return *this;
    }
};

// The row's text from column x to the end of the row, trailing blanks removed.
std::string row_from(const ShadowScreen &s, int x, int y);
// The first wait whose screen shows the text, or -1.
int first_seen(const std::string &text);

// Row 24 filled with a mark, so that a later status-line redraw shows.
void scribble_status_row();
bool status_line_shown(const ShadowScreen &s);

class SetupScreens : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void run(const Keys &keys);
    int menu_colours_window() const { return 0x1E; }  // Yellow on Blue, the defaults

    int input[2] = {-1, -1};
    TempDir dir;
    std::string cfg;
};
