// The hex dump: lines of one direction each, their text, and the ring's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/hex_dump.h"

namespace {

std::string text_of(int index)
{
    char out[kHexLineWidth + 1];
    const HexLine *line = hex_dump_line(index);
    if (line == nullptr)
        return "(none)";
    hex_line_format(*line, out);
    return out;
}

class HexDump : public ::testing::Test {
protected:
    void SetUp() override { hex_dump_clear(); }
    void TearDown() override { hex_dump_clear(); }
    void add(HexDirection d, const std::string &bytes)
    {
        hex_dump_add(d, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    }
};

TEST_F(HexDump, LinesAndTheirText)
{
    struct Case {
        std::vector<std::pair<HexDirection, std::string>> added;
        std::vector<std::string> lines;
    };
    const HexDirection rx = HexDirection::received, tx = HexDirection::sent;
    const Case cases[] = {
        {{{rx, "AB\r\n"}}, {"RX  41 42 0d 0a                                       AB.."}},
        // Sixteen bytes fill a line, a blank between the two halves; the seventeenth begins the next.
        {{{rx, "0123456789abcdefg"}},
         {"RX  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef",
          "RX  67                                                g"}},
        // What is sent gets lines of its own, the line received goes on after it in a new one.
        {{{rx, "ab"}, {tx, "x"}, {rx, "c"}},
         {"RX  61 62                                             ab", "TX  78                                                x",
          "RX  63                                                c"}},
        // Pieces of one direction fill the same line.
        {{{rx, "ab"}, {rx, "cd"}}, {"RX  61 62 63 64                                       abcd"}},
        // Control bytes, DEL and the high half show as dots in the ASCII column.
        {{{rx, std::string("\x00\x1b\x7f\x80\xff~ ", 7)}},
         {"RX  00 1b 7f 80 ff 7e 20                              .....~ "}},
    };
    for (const Case &c : cases) {
        hex_dump_clear();
        for (const auto &[direction, bytes] : c.added)
            add(direction, bytes);
        ASSERT_EQ(hex_dump_line_count(), static_cast<int>(c.lines.size())) << c.lines[0];
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(text_of(static_cast<int>(i)), c.lines[i]);
    }
}

TEST_F(HexDump, TheRingKeepsTheNewestLines)
{
    std::string line(kHexBytesPerLine, 'a');
    for (int i = 0; i < kHexDumpLines + 5; ++i) {
        line[0] = static_cast<char>('0' + i % 10);
        add(HexDirection::received, line);
    }
    add(HexDirection::sent, "z");
    ASSERT_EQ(hex_dump_line_count(), kHexDumpLines);
    // The oldest kept is line 6 of those added (0-based), the newest the one sent.
    EXPECT_EQ(text_of(0).substr(4, 2), "36");
    EXPECT_EQ(text_of(kHexDumpLines - 2).substr(4, 2), std::to_string(30 + (kHexDumpLines + 4) % 10));
    EXPECT_EQ(text_of(kHexDumpLines - 1).substr(0, 6), "TX  7a");
    EXPECT_EQ(text_of(kHexDumpLines), "(none)");
    EXPECT_EQ(text_of(-1), "(none)");
}

}  // namespace
