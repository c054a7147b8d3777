/*
 * Limits sending by a credit of bytes that grows with elapsed time. throttle_allow adds credit but
 * takes none, so the bytes really written must be reported to throttle_spend.
 */
#include "throttle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

void throttle_init(Throttle &t, bool enabled, long bits_per_second, uint64_t now_ms)
{
    t.enabled = enabled;
    t.bytes_per_ms = static_cast<double>(bits_per_second) / 10.0 / 1000.0;
    t.credit = 0;
    t.last_ms = now_ms;
}

size_t throttle_allow(Throttle &t, size_t wanted, uint64_t now_ms)
{
    if (!t.enabled)
        return wanted;
    uint64_t elapsed = now_ms - t.last_ms;
    t.last_ms = now_ms;
    // A burst never exceeds what 20 ms of line carries, so an idle line cannot save up.
    double cap = std::max(1.0, t.bytes_per_ms * 20.0);
    // At 300 bits a second, 20 ms carries 0.6 byte; the minimum cap of 1.0 still lets a whole byte
    // build up.
    t.credit = std::min(cap, t.credit + t.bytes_per_ms * static_cast<double>(elapsed));
    size_t allowed = static_cast<size_t>(std::floor(t.credit));
    return std::min(allowed, wanted);
}

void throttle_spend(Throttle &t, size_t sent)
{
    if (t.enabled)
        t.credit -= static_cast<double>(sent);
}

int throttle_wait_ms(const Throttle &t, uint64_t now_ms)
{
    if (!t.enabled)
        return -1;
    double credit = t.credit + t.bytes_per_ms * static_cast<double>(now_ms - t.last_ms);
    if (credit >= 1.0)
        return 0;
    // At 2400 bits a second and zero credit, 1 / 0.24 is 4.17, rounded up to 5 ms.
    return std::max(1, static_cast<int>(std::ceil((1.0 - credit) / t.bytes_per_ms)));
}
