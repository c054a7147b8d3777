#include "base/line_stamp.h"

#include <cstdio>

StampClock stamp_clock_now()
{
    return StampClock{platform_wall_time(), platform_tick_ms()};
}

size_t line_stamp_format(char *out, size_t size, int32_t mode, const StampClock &now, uint32_t call_began_ms)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    int n = 0;
    if (mode == timestamps_time_of_day) {
        const LocalTime &t = now.wall.local;
        n = snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, now.wall.millisecond);
    } else if (mode == timestamps_call_time) {
        // Unsigned difference: the tick wraps every 49 days and the call may span that.
        uint32_t elapsed = now.tick_ms - call_began_ms;
        n = snprintf(out, size, "%u.%03u ", static_cast<unsigned>(elapsed / 1000u),
                     static_cast<unsigned>(elapsed % 1000u));
    }
    if (n <= 0)
        return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t line_stamp_now(char *out, size_t size, const LineStamps &stamps)
{
    if (stamps.mode != timestamps_time_of_day && stamps.mode != timestamps_call_time) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    StampClock now = stamps.clock ? stamps.clock() : stamp_clock_now();
    return line_stamp_format(out, size, stamps.mode, now, stamps.call_began_ms);
}
