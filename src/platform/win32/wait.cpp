#include "platform/wait.h"

#include "platform/win32/net_wait.h"
#include "platform/win32/serial_wait.h"
#include "platform/win32/text.h"

int platform_wait(const int *fds, unsigned *events, int count, int timeout_ms)
{
    constexpr int kMax = 8;
    if (count <= 0 || count > kMax)
        return -1;
    bool sockets_only = true;
    for (int i = 0; i < count && sockets_only; ++i)
        sockets_only = win32_net_is_socket(fds[i]);
    if (sockets_only)
        return win32_net_wait_sockets(fds, events, count, timeout_ms);
    HANDLE handles[kMax];
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        events[i] = 0;
        bool now = false;
        HANDLE event = nullptr;
        if (win32_serial_wait_handle(fds[i], &now, &event) || win32_net_wait_handle(fds[i], &now, &event)) {
            handles[i] = event;
            if (now) {
                events[i] = kWaitReadable;
                ++ready;
            }
        } else {
            handles[i] = win32_handle(fds[i]);
        }
    }
    if (ready > 0)
        return ready;
    DWORD result = WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE,
                                          timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (result == WAIT_TIMEOUT)
        return 0;
    if (result >= WAIT_OBJECT_0 + static_cast<DWORD>(count))
        return -1;
    // Every handle that is signalled now, not only the first.
    for (int i = 0; i < count; ++i) {
        if (WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0) {
            events[i] = kWaitReadable;
            ++ready;
        }
    }
    return ready;
}
