#include "platform/event.h"

#include "platform/win32/text.h"

// Manual-reset events: set until reset, as the descriptors of the POSIX build are readable.
int platform_event_create()
{
    return win32_descriptor(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void platform_event_set(int event)
{
    SetEvent(win32_handle(event));
}

void platform_event_reset(int event)
{
    ResetEvent(win32_handle(event));
}

int platform_event_is_set(int event)
{
    return event >= 0 && WaitForSingleObject(win32_handle(event), 0) == WAIT_OBJECT_0 ? 1 : 0;
}

void platform_event_close(int event)
{
    if (event >= 0)
        CloseHandle(win32_handle(event));
}
