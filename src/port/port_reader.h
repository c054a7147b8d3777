// The reader thread of the open port: moves everything the device delivers into the ring.
#pragma once

// Where the reader takes its bytes: a descriptor to wait on and the call that reads it
// (as serial_read: 1..max bytes, 0 for none now, -1 on failure or end). A line that is not
// a device (a network call) reports its own end, so the reader never takes it as a lost
// device and asks it for no driver counts.
struct LineSource {
    int fd;
    int (*read)(void *context, int fd, unsigned char *dest, int max, int *error_code);
    void *context;
    bool is_device;
};

// 1 when the thread runs for this device; the ring must exist.
int reader_start(int device);
// The same for any line (a network connection).
int reader_start_source(const LineSource &source);
// Tells the thread to end and waits for it. Does nothing when none runs.
void reader_stop();

// While a transfer runs, the thread that runs it may read the device itself: a block
// protocol's reply then wakes one thread instead of two (the reader, then the engine). The
// reader thread steps aside (it stays, waiting, so a read it started on a system that ties
// reads to their thread is not cancelled), and reader_fill moves the bytes into the ring
// in its place. Only a device steps aside; a network call stays with its reader. 1 when
// the thread is aside now.
int reader_step_aside();
// The reader thread reads again. Does nothing when it is not aside.
void reader_resume();
int reader_is_aside();
// While the reader is aside: waits up to timeout_ms (0: not at all) for the device and
// moves what it holds into the ring, as the reader would (a device that has gone is noted
// as gone). The bytes stored; 0 for none, or when the reader is not aside.
int reader_fill(int timeout_ms);
