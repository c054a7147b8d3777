// A pseudo-terminal standing in for the user's terminal, with a reader that collects
// what the console writes.
#pragma once

#include <mutex>
#include <string>
#include <thread>

class PtyTerminal {
public:
    PtyTerminal(int columns = 80, int rows = 25);
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal &) = delete;
    PtyTerminal &operator=(const PtyTerminal &) = delete;

    int slave() const { return slave_; }
    int master() const { return master_; }
    void resize(int columns, int rows);
    // Bytes typed on the keyboard.
    void type(const std::string &bytes);
    // Everything the console wrote since the last call: a marker written behind it
    // tells when all of it has come through.
    std::string take_output();

private:
    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::string collected_;
    bool stop_ = false;
};
