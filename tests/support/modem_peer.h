// The virtual modem (tools/vmodem, a POSIX program) on the far side of COM1: on POSIX a
// child of the test on a pseudo-terminal of its own; under Wine started on the Linux side
// by tests/win32/line_host.py, its pseudo-terminal behind the test's COM port.
#pragma once

#include <memory>
#include <string>
#include <vector>

class VirtualModem {
public:
    VirtualModem();
    ~VirtualModem();
    VirtualModem(const VirtualModem &) = delete;
    VirtualModem &operator=(const VirtualModem &) = delete;

    // false when it did not start or named no device within five seconds.
    bool start(const std::string &binary, const std::vector<std::string> &args);
    // The device to open as COM1.
    const std::string &device() const;
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
