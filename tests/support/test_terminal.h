// The user's terminal for tests that drive the console: keys typed into its input, and
// everything the console wrote taken back. A pseudo-terminal on POSIX, two pipes on
// Windows (the console writes its bytes to a pipe as it would to a terminal).
#pragma once

#include <memory>
#include <string>

class TestTerminal {
public:
    TestTerminal();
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

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
