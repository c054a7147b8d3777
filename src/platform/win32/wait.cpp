#include "platform/wait.h"

#include "platform/win32/net_wait.h"
#include "platform/win32/serial_wait.h"
#include "platform/win32/text.h"

namespace {

constexpr DWORD kSocketSliceMs = 250;

}  // namespace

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
    uint64_t start = win32_now_ms();
    for (;;) {
        HANDLE handles[kMax];
        int ready = 0;
        bool has_socket = false;
        for (int i = 0; i < count; ++i) {
            events[i] = 0;
            bool now = false;
            HANDLE event = nullptr;
            bool is_socket = false;
            if (win32_serial_wait_handle(fds[i], &now, &event) ||
                (is_socket = win32_net_wait_handle(fds[i], &now, &event))) {
                handles[i] = event;
                has_socket = has_socket || is_socket;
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
        DWORD wait = INFINITE;
        if (timeout_ms >= 0) {
            uint64_t elapsed = win32_now_ms() - start;
            uint64_t limit = static_cast<uint64_t>(timeout_ms);
            wait = elapsed >= limit ? 0 : static_cast<DWORD>(limit - elapsed);
        }
        // A socket's event is only as good as the system's notices (each is posted once until
        // the next recv), so a wait that holds one asks its sockets again every slice.
        bool sliced = has_socket && wait > kSocketSliceMs;
        if (sliced)
            wait = kSocketSliceMs;
        DWORD result = WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, wait);
        if (result == WAIT_TIMEOUT) {
            if (sliced)
                continue;
            return 0;
        }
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
}
