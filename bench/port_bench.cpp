// How fast received bytes get from the line to a consumer, and what an idle open line costs.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "port/port_io.h"
#include "port/serial_port.h"

namespace {

// One pseudo-terminal pair with the port on its terminal side as COM9.
struct PtyLine {
    int far = -1;
    int near = -1;
    bool open = false;
    PtyLine()
    {
        char name[128];
        if (openpty(&far, &near, name, nullptr, nullptr) != 0)
            return;
        setenv("KESTROVA_COM9", name, 1);
        port_reset();
        open = port_open(9) == 1;
    }
    ~PtyLine()
    {
        port_reset();
        close(far);
        close(near);
    }
};

double process_cpu_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The far side writes 4 MiB per iteration, never more than 128 KiB ahead of the consumer
// (as a peer under flow control would), and the consumer drains it with port_read in
// 8192-byte gulps as the main loop does.
void BM_PtyIntoPortRead(benchmark::State &state)
{
    PtyLine line;
    if (!line.open) {
        state.SkipWithError("cannot open a pseudo-terminal as COM9");
        return;
    }
    constexpr size_t kTotal = 4u << 20;
    std::vector<unsigned char> data(65536);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    unsigned char sink[8192];
    for (auto _ : state) {
        std::atomic<size_t> taken{0};
        std::thread writer([&] {
            size_t done = 0;
            while (done < kTotal) {
                if (done - taken.load(std::memory_order_relaxed) > (128u << 10)) {
                    std::this_thread::yield();
                    continue;
                }
                size_t n = std::min<size_t>(16384, kTotal - done);
                ssize_t put = write(line.far, data.data() + done % data.size(), n);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return;
                done += static_cast<size_t>(put);
            }
        });
        size_t got = 0;
        while (got < kTotal) {
            int n = port_read(sink, sizeof sink);
            if (n > 0) {
                got += static_cast<size_t>(n);
                taken.store(got, std::memory_order_relaxed);
                continue;
            }
            struct pollfd ev {port_rx_event(), POLLIN, 0};
            if (poll(&ev, 1, 5000) <= 0)
                break;
        }
        writer.join();
        if (got != kTotal) {
            state.SkipWithError("bytes went missing");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_PtyIntoPortRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader's CPU time over an idle open line. The main thread only sleeps meanwhile, so
// the process's CPU time is the reader's. KESTROVA_BENCH_IDLE_S changes the 10 s period.
void BM_IdleLineReaderCpu(benchmark::State &state)
{
    PtyLine line;
    if (!line.open) {
        state.SkipWithError("cannot open a pseudo-terminal as COM9");
        return;
    }
    const char *env = getenv("KESTROVA_BENCH_IDLE_S");
    int seconds = env ? atoi(env) : 10;
    if (seconds <= 0)
        seconds = 10;
    double used = 0;
    for (auto _ : state) {
        double before = process_cpu_ms();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        used = process_cpu_ms() - before;
        state.SetIterationTime(static_cast<double>(seconds));
    }
    state.counters["idle_s"] = seconds;
    state.counters["reader_cpu_ms"] = used;
}
BENCHMARK(BM_IdleLineReaderCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
