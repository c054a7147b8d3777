// What the parser's files share: the handler type, the sorted command tables and the
// VT52 and AVATAR handlers that the state tables name.
#pragma once

#include <algorithm>
#include <cstddef>

namespace term_parser {

using Handler = void (*)(unsigned char c);

struct Command {
    unsigned char final;
    Handler handler;
};

constexpr bool sorted(const Command *table, size_t n)
{
    for (size_t i = 1; i < n; ++i)
        if (table[i - 1].final >= table[i].final)
            return false;
    return true;
}

template <size_t N>
Handler find_command(const Command (&table)[N], unsigned char c)
{
    const Command *end = table + N;
    const Command *hit = std::lower_bound(table, end, c, [](const Command &e, unsigned char f) { return e.final < f; });
    return (hit != end && hit->final == c) ? hit->handler : nullptr;
}

void vt52_dispatch(unsigned char c);
void vt52_store_row(unsigned char c);
void vt52_address(unsigned char c);
void avatar_dispatch(unsigned char c);
void avatar_set_attribute(unsigned char a);
void avatar_store_row(unsigned char c);
void avatar_address(unsigned char c);
void avatar_store_repeat(unsigned char c);
void avatar_repeat(unsigned char n);

}  // namespace term_parser
