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
