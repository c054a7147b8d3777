// The user's terminal for tests that drive the console: keys typed into its input, and
// everything the console wrote taken back. A pseudo-terminal on POSIX; on Windows the
// process's console (the test started through scripts/in-terminal), which takes keys but
// gives no bytes back: take_output() throws there.
#pragma once

#include <memory>
#include <string>

class TestTerminal {
public:
    explicit TestTerminal(int columns = 80, int rows = 25);
    ~TestTerminal();
    TestTerminal(const TestTerminal &) = delete;
    TestTerminal &operator=(const TestTerminal &) = delete;

    // The descriptors to give console_use_terminal.
    int in() const;
    int out() const;
    // Bytes typed on the keyboard.
    void type(const std::string &bytes);
    // Everything the console wrote since the last call.
    std::string take_output();
    // The same, where the bytes do not matter.
    void discard_output();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
