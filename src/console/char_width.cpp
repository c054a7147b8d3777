#include "console/char_width.h"

#include <algorithm>
#include <iterator>

#include "console/char_width_table.h"

namespace {

constexpr bool ranges_sorted()
{
    for (size_t i = 1; i < std::size(kCharWidthRanges); ++i)
        if (kCharWidthRanges[i - 1].last >= kCharWidthRanges[i].first ||
            kCharWidthRanges[i].first > kCharWidthRanges[i].last)
            return false;
    return true;
}
static_assert(ranges_sorted());
static_assert(kCharWidthRanges[0].first >= 0x300, "below U+0300 every character takes one cell");

}  // namespace

int char_width(uint32_t code)
{
    if (code < 0x300)
        return 1;
    if (code > 0x10FFFF)
        return -1;
    const CharWidthRange *end = std::end(kCharWidthRanges);
    const CharWidthRange *hit = std::lower_bound(std::begin(kCharWidthRanges), end, code,
                                                 [](const CharWidthRange &r, uint32_t c) { return r.last < c; });
    return hit != end && code >= hit->first ? hit->cells : 1;
}
