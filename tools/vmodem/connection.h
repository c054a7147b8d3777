// The far side of a call: a TCP socket (raw or telnet) or a local program on a
// pseudo-terminal of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "at_commands.h"
#include "phonebook.h"

enum class DialState { connecting, connected, failed };

struct Connection {
    int fd = -1;
    pid_t child = -1;              // exec: the program's process group
    Target target;
    std::vector<std::string> addresses;   // TCP: what is left to try, as packed sockaddrs
    uint64_t deadline_ms = 0;      // NO ANSWER after this
};

// Starts a call. connecting: wait for fd to become writable and call connection_progress.
// failed: result holds what the terminal is told, why what the log is told.
DialState connection_start(Connection &c, const Target &target, const std::string &log_path, uint64_t deadline_ms,
                           Result &result, std::string &why);
DialState connection_progress(Connection &c, Result &result, std::string &why);
// Ends the call: the socket closed, a local program hung up (SIGHUP, then SIGKILL).
void connection_close(Connection &c);
