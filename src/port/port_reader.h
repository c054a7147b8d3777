// The reader thread of the open port: moves everything the device delivers into the ring.
#pragma once

// 1 when the thread runs for this device; the ring must exist.
int reader_start(int device);
// Tells the thread to end and waits for it. Does nothing when none runs.
void reader_stop();
