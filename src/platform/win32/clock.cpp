#include "platform/clock.h"

#include <windows.h>
#include <timeapi.h>

namespace {

// Sleeps and waits of a few milliseconds need the 1 ms timer, not the default 15.6 ms.
void fine_timer()
{
    static const bool done = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)done;
}

}  // namespace

LocalTime platform_local_time()
{
    SYSTEMTIME t {};
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

WallTime platform_wall_time()
{
    SYSTEMTIME t {};
    GetLocalTime(&t);
    return WallTime{LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}, t.wMilliseconds};
}

uint32_t platform_tick_ms()
{
    fine_timer();
    return static_cast<uint32_t>(GetTickCount64());
}

void platform_sleep_ms(uint32_t ms)
{
    fine_timer();
    Sleep(ms);
}
