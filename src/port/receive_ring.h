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
    bool data_signalled;
};

// The ring, creating it (buffer, lock and both events) on the first call.
ReceiveRing &ring_create();
// 1 once the ring exists.
int ring_exists();

// Appends up to n bytes; those that find the ring full are dropped. Returns how many were kept.
int ring_store(const unsigned char *data, int n);
// Moves up to max bytes out in arrival order; 0 when empty or not created.
int ring_take(unsigned char *dest, int max);
// One byte 0..255, or -1 when the ring is empty or not created.
int ring_take_byte();
void ring_clear();
int ring_count();
