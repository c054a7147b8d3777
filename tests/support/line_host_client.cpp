/*
 * Talks to the line host through COM ports named in one environment variable. The names are read
 * once, at the first use of any function here. A request opens the control port if needed, goes
 * out as one line, and the answer is put together from received pieces up to its newline. Failures
 * come back as text starting with "ERR", so callers compare strings and catch nothing.
 */
#include "line_host_client.h"

#include <cstdlib>
#include <sstream>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/wait.h"

namespace {

struct HostPorts {
    std::string control, near_end, far_end;
    // Opened by the first request and kept for the later ones.
    int control_fd = -1;
    std::string pending;  // read past the last answer
};

HostPorts &host()
{
    static HostPorts ports = [] {
        HostPorts p;
        const char *names = getenv("KESTROVA_TEST_LINES");
        if (names != nullptr) {
            // Names are split at blanks; with two names, far_end stays empty.
            std::istringstream in(names);
            in >> p.control >> p.near_end >> p.far_end;
        }
        return p;
    }();
    return ports;
}

}  // namespace

const std::string &line_host_near_device()
{
    return host().near_end;
}

const std::string &line_host_far_device()
{
    return host().far_end;
}

bool line_port_send(int fd, const std::string &bytes)
{
    return serial_write(fd, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()),
                        5000) == static_cast<int>(bytes.size());
}

// A timeout of 0 still makes one read. *gone is written on a hang-up alone, so the caller sets it
// to false first.
std::string line_port_receive(int fd, int timeout_ms, bool *gone)
{
    uint32_t start = platform_tick_ms();
    for (;;) {
        unsigned events = 0;
        uint32_t spent = platform_tick_ms() - start;
        // With timeout_ms 100 and 30 spent, the wait gets 70; once the time is used up it gets 0,
        // not a negative number.
        platform_wait(&fd, &events, 1, timeout_ms > static_cast<int>(spent) ? timeout_ms - static_cast<int>(spent) : 0);
        unsigned char chunk[4096];
        int code = 0;
        int n = serial_read(fd, chunk, sizeof chunk, &code);
        if (n > 0)
            return std::string(reinterpret_cast<char *>(chunk), static_cast<size_t>(n));
        if (n < 0 && serial_error_is_gone(code)) {
            if (gone != nullptr)
                *gone = true;
            return {};
        }
        if (platform_tick_ms() - start >= static_cast<uint32_t>(timeout_ms))
            return {};
        // After an error that is no hang-up, the pause keeps the loop from spinning.
        if (n < 0)
            platform_sleep_ms(5);
    }
}

std::string line_host_ask(const std::string &request, uint32_t timeout_ms)
{
    HostPorts &p = host();
    if (p.control.empty())
        return "ERR the test runs without tests/win32/line_host.py";
    if (p.control_fd < 0) {
        SerialOpenResult opened = serial_open(p.control.c_str());
        if (opened.fd < 0)
            return "ERR the control port would not open: " + std::to_string(opened.error_code);
        p.control_fd = opened.fd;
    }
    if (!line_port_send(p.control_fd, request + "\n"))
        return "ERR the control port would not take the request";
    uint32_t start = platform_tick_ms();
    for (;;) {
        size_t end = p.pending.find('\n');
        if (end != std::string::npos) {
            std::string answer = p.pending.substr(0, end);
            // From "OK\nEXIT 0\n" this returns "OK" and leaves "EXIT 0\n" for the next call.
            p.pending.erase(0, end + 1);
            return answer;
        }
        uint32_t spent = platform_tick_ms() - start;
        if (spent >= timeout_ms)
            return "ERR no answer to " + request;
        p.pending += line_port_receive(p.control_fd, static_cast<int>(timeout_ms - spent));
    }
}
