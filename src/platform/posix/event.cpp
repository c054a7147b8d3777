#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

int platform_event_create()
{
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void platform_event_set(int event)
{
    uint64_t one = 1;
    while (write(event, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void platform_event_reset(int event)
{
    // The counter is read back to zero in one go; EAGAIN means it was zero already.
    uint64_t value = 0;
    while (read(event, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int platform_event_is_set(int event)
{
    struct pollfd one {event, POLLIN, 0};
    return poll(&one, 1, 0) == 1 && (one.revents & POLLIN) != 0 ? 1 : 0;
}

void platform_event_close(int event)
{
    if (event >= 0)
        close(event);
}
