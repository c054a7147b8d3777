#include "platform/wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace {

long long now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int platform_wait(const int *fds, unsigned *events, int count, int timeout_ms)
{
    constexpr int kMax = 8;
    if (count <= 0 || count > kMax)
        return -1;
    struct pollfd set[kMax] = {};
    for (int i = 0; i < count; ++i) {
        set[i].fd = fds[i];
        set[i].events = POLLIN;
        events[i] = 0;
    }
    long long deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        int left = timeout_ms;
        if (timeout_ms > 0) {
            long long remaining = deadline - now_ms();
            left = remaining > 0 ? static_cast<int>(remaining) : 0;
        }
        int ready = poll(set, static_cast<nfds_t>(count), left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready;
        for (int i = 0; i < count; ++i) {
            if (set[i].revents & POLLIN)
                events[i] |= kWaitReadable;
            if (set[i].revents & (POLLHUP | POLLERR | POLLNVAL))
                events[i] |= kWaitHangup;
        }
        return ready;
    }
}
