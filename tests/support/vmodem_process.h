// The virtual modem as a child process for tests: started with options, its device path
// read from its first line of output, stopped with SIGTERM whatever happens.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

class VmodemProcess {
public:
    VmodemProcess() = default;
    ~VmodemProcess() { stop(); }
    VmodemProcess(const VmodemProcess &) = delete;
    VmodemProcess &operator=(const VmodemProcess &) = delete;

    // false when it did not start or printed no device within five seconds. env
    // ("NAME=value") is added to the modem's environment, which its exec: calls inherit.
    bool start(const std::string &binary, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {});
    const std::string &device() const { return device_; }
    pid_t pid() const { return child_.pid(); }
    // SIGTERM, then SIGKILL after five seconds; the exit code, -1 when it was killed.
    int stop();

private:
    ChildProcess child_;
    std::string device_;
};

// Opens a terminal device raw, as a terminal program opens its serial port; -1 on failure.
int open_raw_device(const std::string &path);
