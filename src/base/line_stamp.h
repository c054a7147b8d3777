// The time a line began, written before it: in the capture file and the text log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

// The `timestamps` setting's values; the settings file stores the number.
enum TimestampMode : int32_t {
    timestamps_off,
    timestamps_time_of_day,  // ISO 8601 local time to the millisecond
    timestamps_call_time,    // seconds since the call began, to the millisecond
    kTimestampModeCount
};

// Both clocks at one moment: the wall time for the time of day, the tick for durations.
struct StampClock {
    WallTime wall;
    uint32_t tick_ms;
};

StampClock stamp_clock_now();

// Where a writer of stamped lines gets the time; tests give a fixed clock.
using StampClockSource = StampClock (*)();

// What a stamped writer is given: the mode, the tick the call began at, the clock.
struct LineStamps {
    int32_t mode = timestamps_off;
    uint32_t call_began_ms = 0;
    StampClockSource clock = stamp_clock_now;
};

// Writes the stamp for a line begun at `now`, with the blank after it, into `out` (NUL
// ended, cut to `size`); returns its length, 0 when the mode is off or unknown.
// "2027-01-03T11:10:38.042 " or "125.007 ".
size_t line_stamp_format(char *out, size_t size, int32_t mode, const StampClock &now, uint32_t call_began_ms);

// The same from the stamps' own clock, for a line beginning now.
size_t line_stamp_now(char *out, size_t size, const LineStamps &stamps);
