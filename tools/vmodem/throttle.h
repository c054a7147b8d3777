// Paces one direction of the line to a number of bytes a second (10 bits a byte, as 8N1).
#pragma once

#include <cstddef>
#include <cstdint>

struct Throttle {
    bool enabled = false;
    double bytes_per_ms = 0;
    double credit = 0;        // bytes that may go now
    uint64_t last_ms = 0;
};

void throttle_init(Throttle &t, bool enabled, long bits_per_second, uint64_t now_ms);
// How many bytes may be written now (at most wanted).
size_t throttle_allow(Throttle &t, size_t wanted, uint64_t now_ms);
void throttle_spend(Throttle &t, size_t sent);
// Milliseconds until at least one byte may go (0 when one may go now, -1 when unthrottled).
int throttle_wait_ms(const Throttle &t, uint64_t now_ms);
