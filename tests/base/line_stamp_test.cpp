#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/line_stamp.h"

namespace {

struct StampCase {
    int32_t mode;
    StampClock now;
    uint32_t call_began_ms;
    const char *stamp;
};

const StampClock kMorning{WallTime{LocalTime{2027, 1, 3, 9, 5, 7}, 42}, 1000};

TEST(LineStamp, FormatsEachMode)
{
    const StampCase cases[] = {
        {timestamps_off, kMorning, 0, ""},
        {timestamps_time_of_day, kMorning, 0, "2027-01-03T09:05:07.042 "},
        {timestamps_time_of_day, {WallTime{LocalTime{1999, 12, 31, 23, 59, 59}, 999}, 0}, 0, "1999-12-31T23:59:59.999 "},
        {timestamps_call_time, kMorning, 1000, "0.000 "},
        {timestamps_call_time, kMorning, 0, "1.000 "},
        {timestamps_call_time, {kMorning.wall, 3725007}, 5000, "3720.007 "},
        // The tick wrapped during the call.
        {timestamps_call_time, {kMorning.wall, 1500}, 0xFFFFFC18u, "2.500 "},
        {kTimestampModeCount, kMorning, 0, ""},
        {-1, kMorning, 0, ""},
    };
    for (const StampCase &c : cases) {
        char out[64];
        memset(out, 'x', sizeof out);
        size_t n = line_stamp_format(out, sizeof out, c.mode, c.now, c.call_began_ms);
        EXPECT_STREQ(out, c.stamp) << c.mode;
        EXPECT_EQ(n, strlen(c.stamp)) << c.mode;
    }
}

TEST(LineStamp, CutsToTheBuffer)
{
    char out[11];
    size_t n = line_stamp_format(out, sizeof out, timestamps_time_of_day, kMorning, 0);
    EXPECT_STREQ(out, "2027-01-03");
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(line_stamp_format(out, 0, timestamps_time_of_day, kMorning, 0), 0u);
}

StampClock fixed_clock()
{
    return kMorning;
}

TEST(LineStamp, NowTakesTheGivenClock)
{
    char out[64];
    EXPECT_EQ(line_stamp_now(out, sizeof out, LineStamps{.mode = timestamps_call_time, .call_began_ms = 250, .clock = fixed_clock}), 6u);
    EXPECT_STREQ(out, "0.750 ");
    EXPECT_EQ(line_stamp_now(out, sizeof out, LineStamps{}), 0u);
    EXPECT_STREQ(out, "");
    // The platform's clock: a real date.
    ASSERT_GT(line_stamp_now(out, sizeof out, LineStamps{.mode = timestamps_time_of_day}), 0u);
    EXPECT_EQ(strlen(out), strlen("2027-01-03T09:05:07.042 "));
    EXPECT_EQ(out[10], 'T');
}

}  // namespace
