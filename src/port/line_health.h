// What the reader thread saw of the line besides its bytes: the device going away, and
// characters lost on the way in. Written by the reader, read by the main thread.
#pragma once

struct LineLosses {
    long long ring_dropped;  // bytes the receive ring could not keep
    long overrun;            // the driver's hardware and buffer overruns
    long framing;
    long parity;
};

// Back to a line that is there and has lost nothing: overruns counted from now on are the
// device's (baseline_known 0: the device keeps no counts).
void line_health_reset(int baseline_known, long overrun, long framing, long parity);

// The reader saw the device go away (hang-up, unplugged, far side closed) with this code.
void line_health_note_gone(int error_code);
// 1 once the device went away, until line_health_reset.
int line_health_gone();
int line_health_gone_code();

// The reader's latest reading of the driver's counts.
void line_health_note_counts(long overrun, long framing, long parity);

// Everything lost since line_health_reset.
LineLosses line_health_losses();
// The sum of it: characters lost or damaged.
long long line_health_lost_total();
