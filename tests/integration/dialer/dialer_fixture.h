// Shared set-up of the dialer and directory-screen tests: the console on a pseudo-terminal,
// a scripted keyboard read back from shadow_screen, a directory in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console_fixture.h"
#include "key_script.h"
#include "program_test.h"
#include "temp_dir.h"

bool screen_contains(const ShadowScreen &s, const std::string &text);
// Whether any screen seen at a key wait shows the text.
bool seen_contains(const std::string &text);
extern KeyScript key_script;
extern std::vector<ShadowScreen> &seen;

class DialerTest : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The keys given, one per key wait; once they run out, Esc after a few seconds.
    void keys(std::vector<KeyCode> script);
    // Entries named "Entry n" with the numbers given ("" for none), bound to KESTROVA.DIR.
    void directory(const std::vector<std::string> &numbers);
    std::string dir_file() const { return dir.file("KESTROVA.DIR"); }

    TempDir dir;
    std::unique_ptr<TestTerminal> terminal;
};
