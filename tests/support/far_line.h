// The far end of a serial line whose near end is a device the port layer opens by name:
// the test plays the modem or the remote system on it. On POSIX the line is a
// pseudo-terminal (the near end its terminal side); under Wine it is a COM port joined to
// another one by tests/win32/line_host.py, which the test opens as the far end.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class FarLine {
public:
    FarLine();  // a fresh line; throws when none can be made
    ~FarLine();
    FarLine(const FarLine &) = delete;
    FarLine &operator=(const FarLine &) = delete;

    // The near end, as KESTROVA_COMn names it.
    const std::string &device() const;
    // Sends all of the bytes; false when the line would not take them.
    bool send(const std::string &bytes);
    // What arrives, until at least n bytes came or nothing came for timeout_ms.
    std::string receive(size_t n, int timeout_ms);
    // Some bytes: waits up to timeout_ms for the first; empty when none came.
    std::string receive_some(int timeout_ms);
    // The near end's speed as the line holds it (any speed), or -1.
    long speed() const;
    // The far side goes for good, as a modem unplugged: the near end sees the line hang up.
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// What arrives at the far end until the text has come (or nothing came for 5 s).
std::string read_until(FarLine &far, const std::string &text);
