// An lrzsz program on the far side of COM1; a relay moves bytes between the line and the
// program's pipes, so the program never touches a terminal. On POSIX the line is a
// pseudo-terminal of the test's own; under Wine the program and the relay run on the
// Linux side of the COM port (tests/win32/line_host.py).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Line faults for the relay: one bit flipped in every nth byte of one direction, and a
// program that dies in the middle.
struct RelayNoise {
    long every = 0;             // 0: a clean line
    bool toward_kestrova = true;
    long kill_after = 0;        // above 0: SIGKILL once that many bytes went toward Kestrova
    long pace_toward_far = 0;   // above 0: bytes a second taken from the line toward the program
};

// The data phase of a block transfer as a relay sees it: from the sender's first byte until
// it has sent data_bytes (the file's blocks), leaving out the pauses the programs make
// before the first block and after the last. Written by the relay thread, read once the
// relay has stopped.
struct RelayClock {
    long data_bytes = 0;
    bool far_sends = true;  // for LrzszPeer: the program is the sender
    long sent = 0;
    std::chrono::steady_clock::time_point first, crossed;
    // Bytes the sender sent, just passed on.
    void note(long n)
    {
        if (n <= 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (sent == 0)
            first = now;
        if (sent < data_bytes && sent + n >= data_bytes)
            crossed = now;
        sent += n;
    }
    // -1 when the sender never sent that much.
    double seconds() const
    {
        return sent >= data_bytes && sent > 0 ? std::chrono::duration<double>(crossed - first).count() : -1;
    }
};

class LrzszPeer {
public:
    // Opens COM1 on the line; throws when the line or the program cannot be had.
    // on_port false (POSIX only, for the benchmarks): the near side is not opened as COM1
    // but left raw in slave() for the caller. A clock (POSIX only, for the benchmarks)
    // times the blocks as the relay passes them.
    LrzszPeer(const std::vector<std::string> &argv, const std::string &cwd, RelayNoise noise = {},
              bool on_port = true, RelayClock *clock = nullptr);
    ~LrzszPeer();
    LrzszPeer(const LrzszPeer &) = delete;
    LrzszPeer &operator=(const LrzszPeer &) = delete;
    // The bytes the relay flipped.
    long corrupted() const;
    // POSIX only, for the benchmarks: the near side left raw (on_port false), and the CPU
    // time the relay thread has used so far (this process's time minus it is ours).
    int slave() const;
    double relay_cpu_seconds();
    // The program's exit status, waiting at most timeout_ms (-1 when it had to be killed).
    int wait(int timeout_ms);
    std::string errors() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
