// Time services: the local calendar time, a millisecond tick count and sleeping.
#pragma once

#include <cstdint>

struct LocalTime {
    int year;    // four digits
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59
};

LocalTime platform_local_time();

// The local time to the millisecond, for stamps that tell lines a few milliseconds apart.
struct WallTime {
    LocalTime local;
    int millisecond;  // 0..999
};

WallTime platform_wall_time();

// Milliseconds since an arbitrary start; wraps at 2^32, so callers take differences unsigned.
uint32_t platform_tick_ms();

void platform_sleep_ms(uint32_t ms);
