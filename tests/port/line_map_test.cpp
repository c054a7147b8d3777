// --map's byte changes, each flag alone and together, both ways.
#include <gtest/gtest.h>

#include <string>

#include "port/line_map.h"

namespace {

std::string received(unsigned flags, std::string bytes)
{
    line_map_set(flags);
    int n = line_map_received(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    bytes.resize(static_cast<size_t>(n));
    line_map_set(0);
    return bytes;
}

std::string sent(unsigned flags, const std::string &bytes)
{
    line_map_set(flags);
    std::string out = line_map_sent(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    line_map_set(0);
    return out;
}

}  // namespace

TEST(LineMap, EachFlagOnItsOwnBytes)
{
    struct Case {
        unsigned flags;
        const char *in, *received, *sent;
    } cases[] = {
        {0, "a\rb\nc\x7f", "a\rb\nc\x7f", "a\rb\nc\x7f"},
        {kMapIcrnl, "a\rb\n", "a\nb\n", "a\rb\n"},
        {kMapInlcr, "a\rb\n", "a\rb\r", "a\rb\n"},
        {kMapIgncr, "a\r\nb\r", "a\nb", "a\r\nb\r"},
        {kMapIgncr | kMapIcrnl, "a\r\n", "a\n", "a\r\n"},  // dropped before it could be changed
        {kMapIcrnl | kMapInlcr, "\r\n", "\n\r", "\r\n"},   // swapped, not both LF
        {kMapOcrnl, "a\rb", "a\rb", "a\nb"},
        {kMapOnlcrnl, "a\nb\n", "a\nb\n", "a\r\nb\r\n"},
        {kMapOdelbs, "ab\x7f", "ab\x7f", "ab\b"},
        {kMapOcrnl | kMapOnlcrnl, "\r\n", "\r\n", "\n\r\n"},  // the LF a CR became is not changed again
    };
    for (const Case &c : cases) {
        EXPECT_EQ(received(c.flags, c.in), c.received) << c.flags;
        EXPECT_EQ(sent(c.flags, c.in), c.sent) << c.flags;
    }
}
