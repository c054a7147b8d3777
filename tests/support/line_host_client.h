// The Windows tests' side of tests/win32/line_host.py: its control port and the COM
// ports it joined to pseudo-terminals (KESTROVA_TEST_LINES).
#pragma once

#include <cstdint>
#include <string>

// The ports the host handed out; empty when the test runs without it.
const std::string &line_host_near_device();
const std::string &line_host_far_device();
// One request and its answer (see line_host.py); "ERR ..." when the host is not there.
std::string line_host_ask(const std::string &request, uint32_t timeout_ms = 5000);

// A COM port read and written as the far side does: all bytes or false, and some bytes
// within the time (empty when none came; *gone when the line has hung up).
bool line_port_send(int fd, const std::string &bytes);
std::string line_port_receive(int fd, int timeout_ms, bool *gone = nullptr);
