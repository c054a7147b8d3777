// Runs the real binary as a child: with pipes, or on a pseudo-terminal like a user's console.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exit_code = -1;   // -1 when it did not exit normally
    std::string out;      // standard output (on a terminal: everything it wrote there)
    std::string err;      // standard error (empty on a terminal)
};

// env holds "NAME=value" entries added to (or replacing) this process's environment;
// "NAME=" alone removes NAME.
// On a terminal, a program that keeps running is sent SIGTERM once its output shows
// end_when_shown (when that is not empty).
ProgramResult run_program(const std::string &binary, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, bool on_terminal, const std::string &cwd = "",
                          const std::string &end_when_shown = "");

// What a shell command line writes on standard output (tests build the line themselves).
std::string shell_output(const std::string &command);
