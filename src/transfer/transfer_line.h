// The line a transfer runs on: the port in the program, a script or a pipe in tests. The
// engines are given one at the call and copy it, so the per-byte path calls straight
// through these pointers.
#pragma once

struct TransferLine {
    int (*write)(const unsigned char *data, int n);  // bytes written, -1 on failure
    int (*get_byte)(int timeout_ms);                 // 0..255, -1 on time-out
    int (*read)(unsigned char *dest, int max);       // what has arrived, without waiting
    int (*rx_count)();                               // bytes arrived and not yet read
    void (*purge)();                                 // discards what has arrived
    void (*drain)(int timeout_ms);                   // waits until the written bytes are out
    // Every wait for the line, in percent of its normal time (at least 1 ms): a test with
    // a silent peer sets it low so that ten-second time-outs pass quickly.
    int timeout_scale_percent;
    // 1 once the line has gone away for good (the device unplugged, the far side closed):
    // the engines fail at once with "Connection lost". Null: a line that cannot go away.
    int (*lost)();
    // Drops what was written and has not left for the line yet (the driver's queue), so a
    // resend does not wait behind it; null when the line keeps no such queue.
    void (*discard_output)();
    // The line's speed in bit/s as set on the port; 0 for a line without one (a network
    // call, a test's script) or a null pointer.
    long (*bits_per_second)();
};

// The open port at the normal time scale. Its writes wait for a line the far side holds
// back until the user presses Esc (left queued for the engine's abort check).
TransferLine transfer_port_line();

// Kept by an engine for its run: while it lives and the line is the port's (or wraps the
// port's calls), the engine's thread reads the device itself (port_read_directly), so an
// answer wakes it directly instead of through the port's reader thread. Any other line is
// left as it is.
class TransferLineReading {
public:
    explicit TransferLineReading(const TransferLine &line);
    ~TransferLineReading();
    TransferLineReading(const TransferLineReading &) = delete;
    TransferLineReading &operator=(const TransferLineReading &) = delete;

private:
    bool direct_ = false;
};

// A time-out as the line's scale makes it; 0 (never wait) stays 0.
inline int transfer_line_timeout(const TransferLine &line, int timeout_ms)
{
    if (line.timeout_scale_percent == 100 || timeout_ms <= 0)
        return timeout_ms;
    long scaled = static_cast<long>(timeout_ms) * line.timeout_scale_percent / 100;
    return scaled < 1 ? 1 : static_cast<int>(scaled);
}

// A serial line at modem speeds (as set on the port): the drivers and the modem then hold
// many seconds of data, and the engines keep less in flight. A network call, a test's
// script and a line set faster are not.
constexpr long kModemLineBitsPerSecond = 115200;
inline bool transfer_line_at_modem_speed(const TransferLine &line)
{
    long speed = line.bits_per_second != nullptr ? line.bits_per_second() : 0;
    return speed > 0 && speed <= kModemLineBitsPerSecond;
}

// After a cancel the sender may go on for a while: reads and throws away what arrives
// until the line has been quiet for quiet_ms, at most limit_ms in all (both at the line's
// scale), so none of it reaches the screen or a detector. The bytes thrown away.
long transfer_line_discard(const TransferLine &line, int quiet_ms, int limit_ms);

// The pause that ends the discarding after the user's cancel, and its limit.
constexpr int kCancelQuietMs = 1000;
constexpr int kCancelDiscardLimitMs = 10000;
