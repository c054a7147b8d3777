/*
 * Detects the escape sequence in the data: a silence of guard_ms, three escape characters, then
 * silence again. escape_feed counts them, and escape_due, asked as time passes, reports the
 * sequence once.
 */
#include "escape_guard.h"

void escape_reset(EscapeGuard &g, uint64_t now_ms)
{
    g.last_data_ms = now_ms;
    g.last_plus_ms = now_ms;
    g.plus_count = 0;
}

void escape_feed(EscapeGuard &g, unsigned char c, unsigned char escape_char, uint64_t guard_ms, uint64_t now_ms)
{
    // An escape character above 127 turns detection off.
    if (c == escape_char && escape_char <= 127) {
        if (g.plus_count == 0 && now_ms - g.last_data_ms >= guard_ms)
            g.plus_count = 1;
        else if (g.plus_count > 0 && g.plus_count < 3 && now_ms - g.last_plus_ms <= guard_ms)
            ++g.plus_count;
        else
            g.plus_count = 0;
        g.last_plus_ms = now_ms;
    } else {
        g.plus_count = 0;
    }
    g.last_data_ms = now_ms;
}

bool escape_due(EscapeGuard &g, uint64_t guard_ms, uint64_t now_ms)
{
    if (g.plus_count == 3 && now_ms - g.last_plus_ms >= guard_ms) {
        g.plus_count = 0;
        return true;
    }
    return false;
}

int escape_wait_ms(const EscapeGuard &g, uint64_t guard_ms, uint64_t now_ms)
{
    // No complete sequence, nothing to wait for; otherwise a 1000 ms guard with 300 gone gives
    // 700.
    if (g.plus_count != 3)
        return -1;
    uint64_t elapsed = now_ms - g.last_plus_ms;
    return elapsed >= guard_ms ? 0 : static_cast<int>(guard_ms - elapsed);
}
