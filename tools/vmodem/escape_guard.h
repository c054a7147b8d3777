// The "+++" escape from online data to command mode: three escape characters with at
// least the guard time of silence before and after them, and no more than the guard time
// between them. The characters themselves still go to the far side, as on a real modem.
#pragma once

#include <cstdint>

struct EscapeGuard {
    uint64_t last_data_ms = 0;
    uint64_t last_plus_ms = 0;
    int plus_count = 0;
};

void escape_reset(EscapeGuard &g, uint64_t now_ms);
void escape_feed(EscapeGuard &g, unsigned char c, unsigned char escape_char, uint64_t guard_ms, uint64_t now_ms);
// true once the silence after the third character has lasted the guard time.
bool escape_due(EscapeGuard &g, uint64_t guard_ms, uint64_t now_ms);
// Milliseconds until escape_due could become true, -1 when nothing is pending.
int escape_wait_ms(const EscapeGuard &g, uint64_t guard_ms, uint64_t now_ms);
