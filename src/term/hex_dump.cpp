#include "term/hex_dump.h"

#include <cstring>

namespace {

HexLine ring[kHexDumpLines];
int first = 0;  // the oldest line's slot
int count = 0;

HexLine &slot(int index)
{
    return ring[(first + index) % kHexDumpLines];
}

HexLine &new_line(HexDirection direction)
{
    if (count == kHexDumpLines)
        first = (first + 1) % kHexDumpLines;
    else
        ++count;
    HexLine &line = slot(count - 1);
    line.direction = direction;
    line.count = 0;
    return line;
}

}  // namespace

void hex_dump_add(HexDirection direction, const unsigned char *bytes, size_t n)
{
    while (n > 0) {
        HexLine *line = count > 0 ? &slot(count - 1) : nullptr;
        if (line == nullptr || line->direction != direction || line->count == kHexBytesPerLine)
            line = &new_line(direction);
        size_t take = static_cast<size_t>(kHexBytesPerLine - line->count);
        if (take > n)
            take = n;
        memcpy(line->bytes + line->count, bytes, take);
        line->count = static_cast<uint8_t>(line->count + take);
        bytes += take;
        n -= take;
    }
}

int hex_dump_line_count()
{
    return count;
}

const HexLine *hex_dump_line(int index)
{
    if (index < 0 || index >= count)
        return nullptr;
    return &slot(index);
}

void hex_dump_clear()
{
    first = 0;
    count = 0;
}

void hex_line_format(const HexLine &line, char *out)
{
    static const char kDigits[] = "0123456789abcdef";
    memset(out, ' ', kHexLineWidth);
    out[kHexLineWidth] = '\0';
    memcpy(out, line.direction == HexDirection::sent ? "TX" : "RX", 2);
    int n = line.count <= kHexBytesPerLine ? line.count : kHexBytesPerLine;
    constexpr int kAscii = kHexLineWidth - kHexBytesPerLine;
    for (int i = 0; i < n; ++i) {
        unsigned char b = line.bytes[i];
        int at = 4 + i * 3 + (i >= kHexBytesPerLine / 2 ? 1 : 0);
        out[at] = kDigits[b >> 4];
        out[at + 1] = kDigits[b & 0x0F];
        out[kAscii + i] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    // No trailing blanks on a short line.
    out[kAscii + n] = '\0';
}
