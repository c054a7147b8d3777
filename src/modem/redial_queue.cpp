#include <cctype>
#include <cstddef>

#include "modem/dialer.h"

namespace {

// Reads digits at text[*at]; a run too long for an int saturates rather than wraps.
long read_number(const char *text, size_t *at)
{
    long value = 0;
    while (isdigit(static_cast<unsigned char>(text[*at]))) {
        if (value < 1000000)
            value = value * 10 + (text[*at] - '0');
        ++*at;
    }
    return value;
}

}  // namespace

int redial_queue_parse(const char *text, int entries, int *out, int max)
{
    int collected = 0;
    size_t at = 0;
    while (collected < max) {
        while (text[at] != '\0' && !isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        if (text[at] == '\0')
            break;
        long a = read_number(text, &at);
        long b = a;
        if (text[at] == '-') {
            ++at;
            b = read_number(text, &at);
        }
        for (long n = a; n <= b && collected < max; ++n)
            if (n >= 1 && n <= entries)
                out[collected++] = static_cast<int>(n - 1);
    }
    return collected;
}
