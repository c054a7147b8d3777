// Waiting for several descriptors at once (events, devices, standard input).
#pragma once

enum : unsigned {
    kWaitReadable = 1u,  // data (or an end-of-file) can be read
    kWaitHangup = 2u,    // the other side has gone away or the descriptor has failed
};

// Waits until one of the count descriptors is readable or hung up, or timeout_ms has
// passed (a negative time-out waits for ever). events[i] receives the kWait bits of
// fds[i]. Returns the number of descriptors with events, 0 on time-out, -1 on failure.
int platform_wait(const int *fds, unsigned *events, int count, int timeout_ms);
