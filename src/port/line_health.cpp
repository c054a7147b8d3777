#include "port/line_health.h"

#include <atomic>

#include "port/receive_ring.h"

namespace {

struct Health {
    std::atomic<int> gone{0};
    std::atomic<int> gone_code{0};
    std::atomic<long> overrun{0}, framing{0}, parity{0};
    long base_overrun = 0, base_framing = 0, base_parity = 0;  // main thread only
    long long base_dropped = 0;
};
Health health;

long since(long now, long base)
{
    return now > base ? now - base : 0;
}

}  // namespace

void line_health_reset(int baseline_known, long overrun, long framing, long parity)
{
    health.gone.store(0);
    health.gone_code.store(0);
    health.base_overrun = baseline_known ? overrun : 0;
    health.base_framing = baseline_known ? framing : 0;
    health.base_parity = baseline_known ? parity : 0;
    health.overrun.store(health.base_overrun);
    health.framing.store(health.base_framing);
    health.parity.store(health.base_parity);
    health.base_dropped = ring_dropped();
}

void line_health_note_gone(int error_code)
{
    health.gone_code.store(error_code);
    health.gone.store(1);
}

int line_health_gone()
{
    return health.gone.load();
}

int line_health_gone_code()
{
    return health.gone_code.load();
}

void line_health_note_counts(long overrun, long framing, long parity)
{
    health.overrun.store(overrun);
    health.framing.store(framing);
    health.parity.store(parity);
}

LineLosses line_health_losses()
{
    LineLosses losses{};
    long long dropped = ring_dropped() - health.base_dropped;
    losses.ring_dropped = dropped > 0 ? dropped : 0;
    losses.overrun = since(health.overrun.load(), health.base_overrun);
    losses.framing = since(health.framing.load(), health.base_framing);
    losses.parity = since(health.parity.load(), health.base_parity);
    return losses;
}

long long line_health_lost_total()
{
    LineLosses l = line_health_losses();
    return l.ring_dropped + l.overrun + l.framing + l.parity;
}
