#include "noise.h"

namespace {

uint64_t next_random(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double next_unit(uint64_t &state)
{
    return static_cast<double>(next_random(state) >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace

void noise_init(NoiseSource &n, double rate, NoiseKinds kinds, uint64_t seed)
{
    n.rate = rate;
    n.kinds = kinds;
    n.state = seed;
    n.damaged = 0;
}

void noise_apply(NoiseSource &n, const char *data, size_t size, std::string &out)
{
    int kinds[3];
    int kind_count = 0;
    if (n.kinds.flip)
        kinds[kind_count++] = 0;
    if (n.kinds.drop)
        kinds[kind_count++] = 1;
    if (n.kinds.duplicate)
        kinds[kind_count++] = 2;
    if (n.rate <= 0.0 || kind_count == 0) {
        out.append(data, size);
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        // One draw per byte whatever happens, so the damage depends only on the byte's position.
        if (next_unit(n.state) >= n.rate) {
            out.push_back(c);
            continue;
        }
        ++n.damaged;
        uint64_t detail = next_random(n.state);
        switch (kinds[detail % static_cast<uint64_t>(kind_count)]) {
        case 0:
            out.push_back(static_cast<char>(c ^ (1 << ((detail >> 8) % 8))));
            break;
        case 1:
            break;
        default:
            out.push_back(c);
            out.push_back(c);
            break;
        }
    }
}
