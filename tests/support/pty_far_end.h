// The far end of a pseudo-terminal whose device side the program opens by name: the test
// plays the modem or the remote system on it, and reads what the program set.
#pragma once

#include <termios.h>

#include <string>

struct PtyFarEnd {
    int master = -1;
    char name[128] = {};  // the device side's path

    PtyFarEnd();
    ~PtyFarEnd();
    PtyFarEnd(const PtyFarEnd &) = delete;
    PtyFarEnd &operator=(const PtyFarEnd &) = delete;

    // The line's settings as the far end sees them.
    struct termios settings() const;
    // Whether the program has closed the device side again (none has it open now).
    bool hung_up() const;
    // Whether some program has the device side open now (the master hangs up while none has).
    bool device_open() const;
    // The lock file a program takes for the device side.
    std::string lock_name() const;
    // What arrives within ms, stopping early once it holds want; a hang-up is waited through.
    std::string read_until(const std::string &want, int ms) const;
    // Everything that arrives within ms.
    std::string read_for(int ms) const;
};
