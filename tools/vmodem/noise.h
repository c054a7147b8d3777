// Line noise from a fixed seed: the same seed and the same bytes give the same damage.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

struct NoiseSource {
    double rate = 0;
    NoiseKinds kinds;
    uint64_t state = 0;   // splitmix64, so the stream is the same on every machine
    uint64_t damaged = 0; // bytes corrupted so far
};

void noise_init(NoiseSource &n, double rate, NoiseKinds kinds, uint64_t seed);
// Appends data to out with the noise applied.
void noise_apply(NoiseSource &n, const char *data, size_t size, std::string &out);
