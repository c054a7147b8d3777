#include "port/receive_ring.h"

#include <cstring>

#include "platform/event.h"

namespace {

// Never freed: the reader thread may still be storing while the process exits.
ReceiveRing *the_ring = nullptr;
std::atomic<bool> created{false};

// Both run under the lock, so the event's state always matches the count when the lock is free.
void note_data(ReceiveRing &ring)
{
    if (ring.quiet)
        return;
    int count = ring.count.load(std::memory_order_relaxed);
    if (!ring.data_signalled && count > 0) {
        platform_event_set(ring.data_event);
        ring.data_signalled = true;
    }
    if (ring.room_signalled && count == kReceiveRingSize) {
        platform_event_reset(ring.room_event);
        ring.room_signalled = false;
    }
}

void note_empty(ReceiveRing &ring)
{
    if (ring.quiet)
        return;
    int count = ring.count.load(std::memory_order_relaxed);
    if (ring.data_signalled && count == 0) {
        platform_event_reset(ring.data_event);
        ring.data_signalled = false;
    }
    if (!ring.room_signalled && count < kReceiveRingSize) {
        platform_event_set(ring.room_event);
        ring.room_signalled = true;
    }
}

}  // namespace

ReceiveRing &ring_create()
{
    if (!created.load(std::memory_order_acquire)) {
        the_ring = new ReceiveRing();
        the_ring->count.store(0, std::memory_order_relaxed);
        the_ring->read_index = 0;
        the_ring->write_index = 0;
        the_ring->data_event = platform_event_create();
        the_ring->stop_event = platform_event_create();
        the_ring->room_event = platform_event_create();
        the_ring->data_signalled = false;
        the_ring->room_signalled = true;
        the_ring->quiet = false;
        the_ring->dropped.store(0, std::memory_order_relaxed);
        platform_event_set(the_ring->room_event);
        created.store(true, std::memory_order_release);
    }
    return *the_ring;
}

int ring_exists()
{
    return created.load(std::memory_order_acquire) ? 1 : 0;
}

int ring_store(const unsigned char *data, int n)
{
    if (!ring_exists() || n <= 0)
        return 0;
    ReceiveRing &ring = *the_ring;
    std::lock_guard<std::mutex> hold(ring.lock);
    int count = ring.count.load(std::memory_order_relaxed);
    int room = kReceiveRingSize - count;
    int kept = n < room ? n : room;
    // At most two block copies: up to the end of the buffer, then from its start.
    int first = kReceiveRingSize - ring.write_index;
    if (first > kept)
        first = kept;
    memcpy(&ring.buffer[ring.write_index], data, static_cast<size_t>(first));
    memcpy(&ring.buffer[0], data + first, static_cast<size_t>(kept - first));
    ring.write_index = (ring.write_index + kept) % kReceiveRingSize;
    ring.count.store(count + kept, std::memory_order_relaxed);
    if (kept < n)
        ring.dropped.fetch_add(n - kept, std::memory_order_relaxed);
    note_data(ring);
    return kept;
}

int ring_take(unsigned char *dest, int max)
{
    if (!ring_exists() || max <= 0)
        return 0;
    ReceiveRing &ring = *the_ring;
    std::lock_guard<std::mutex> hold(ring.lock);
    int count = ring.count.load(std::memory_order_relaxed);
    int moved = max < count ? max : count;
    int first = kReceiveRingSize - ring.read_index;
    if (first > moved)
        first = moved;
    memcpy(dest, &ring.buffer[ring.read_index], static_cast<size_t>(first));
    memcpy(dest + first, &ring.buffer[0], static_cast<size_t>(moved - first));
    ring.read_index = (ring.read_index + moved) % kReceiveRingSize;
    ring.count.store(count - moved, std::memory_order_relaxed);
    note_empty(ring);
    return moved;
}

int ring_take_byte()
{
    if (!ring_exists())
        return -1;
    ReceiveRing &ring = *the_ring;
    std::lock_guard<std::mutex> hold(ring.lock);
    int count = ring.count.load(std::memory_order_relaxed);
    if (count == 0) {
        note_empty(ring);
        return -1;
    }
    int byte = ring.buffer[ring.read_index];
    ring.read_index = (ring.read_index + 1) % kReceiveRingSize;
    ring.count.store(count - 1, std::memory_order_relaxed);
    note_empty(ring);
    return byte;
}

void ring_clear()
{
    if (!ring_exists())
        return;
    ReceiveRing &ring = *the_ring;
    std::lock_guard<std::mutex> hold(ring.lock);
    ring.count.store(0, std::memory_order_relaxed);
    ring.read_index = 0;
    ring.write_index = 0;
    note_empty(ring);
}

void ring_signal(bool on)
{
    if (!ring_exists())
        return;
    ReceiveRing &ring = *the_ring;
    std::lock_guard<std::mutex> hold(ring.lock);
    ring.quiet = !on;
    if (on) {
        note_data(ring);
        note_empty(ring);
    }
}

int ring_count()
{
    if (!ring_exists())
        return 0;
    return the_ring->count.load(std::memory_order_relaxed);
}

int ring_room()
{
    return kReceiveRingSize - ring_count();
}

long long ring_dropped()
{
    if (!ring_exists())
        return 0;
    return the_ring->dropped.load(std::memory_order_relaxed);
}
