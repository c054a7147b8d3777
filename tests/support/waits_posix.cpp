#include "waits.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string read_until(int fd, const std::function<bool(const std::string &)> &done, int timeout_ms,
                       AtHangUp at_hang_up)
{
    using Clock = std::chrono::steady_clock;
    bool wait_through = at_hang_up == AtHangUp::wait;
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done(got)) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_through ? std::min(left, 20) : left) <= 0)
            continue;
        if (wait_through && !(p.revents & POLLIN))
            continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else if (!wait_through)
            break;
    }
    return got;
}

std::string read_for(int fd, int ms, AtHangUp at_hang_up)
{
    return read_until(fd, [](const std::string &) { return false; }, ms, at_hang_up);
}
