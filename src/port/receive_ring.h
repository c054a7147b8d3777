// The receive ring: the reader thread stores what the line delivers, the main thread
// takes it out. Created once and kept for the whole run.
#pragma once

#include <atomic>
#include <mutex>

constexpr int kReceiveRingSize = 262144;

struct ReceiveRing {
    unsigned char buffer[kReceiveRingSize];
    std::atomic<int> count;  // changed only under lock; read without it by ring_count
    int read_index;
    int write_index;
    std::mutex lock;
    int data_event;  // readable exactly while the ring holds data
    int stop_event;  // set to end the reader thread
    int room_event;  // readable exactly while the ring has room: the reader waits on it
    bool data_signalled;
    bool room_signalled;
    bool quiet;  // the events are left alone (ring_signal)
    std::atomic<long long> dropped;  // bytes ring_store could not keep, since the start
};

// The ring, creating it (buffer, lock and both events) on the first call.
ReceiveRing &ring_create();
// 1 once the ring exists.
int ring_exists();

// Appends up to n bytes; those that find the ring full are dropped and counted. Returns
// how many were kept. The reader never offers more than ring_room, so it drops nothing.
int ring_store(const unsigned char *data, int n);
// Bytes that fit now.
int ring_room();
// Bytes dropped by ring_store since the ring was created.
long long ring_dropped();
// Moves up to max bytes out in arrival order; 0 when empty or not created.
int ring_take(unsigned char *dest, int max);
// One byte 0..255, or -1 when the ring is empty or not created.
int ring_take_byte();
void ring_clear();
// off: the events are left as they are while one thread alone both stores and takes (the
// reader thread aside), saving two system calls each time the ring fills and empties;
// on: they follow the count again at once.
void ring_signal(bool on);
int ring_count();
