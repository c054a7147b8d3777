// Transfer throughput over an unthrottled pseudo-terminal, each direction against lrzsz
// doing the same job, five runs each with both sides of a run measured one after the
// other: Kestrova receiving from sz against rz receiving from sz, Kestrova sending to rz
// against sz sending to rz, and likewise for 1k-Xmodem (sx -k, rx -c), Ymodem (sb -k, rb)
// and Ymodem-g. lrzsz has no Ymodem-g receiver: Kestrova receiving from sb -k in that mode
// is set against rb receiving the same file from sb -k (lrzsz's fastest way to take it),
// and Kestrova's Ymodem-g sender has no lrzsz peer at all. The ratio is lrzsz's time
// divided by Kestrova's (above 1.0: Kestrova is faster); each file is checked on arrival.
// CPU per byte, user plus system: Kestrova's (the engine and the port's reader thread, not
// the fixture's relay) against the lrzsz program doing the same job (rz when receiving, sz
// when sending), alone and with the relay thread that moves its bytes to and from the
// pseudo-terminal, since Kestrova's own reader and writes pay for the pseudo-terminal and
// lrzsz's pipes cost less; cpu_ratio above 1.0: Kestrova used less. A third run of each pair
// puts the lrzsz program on the pseudo-terminal itself, as Kestrova's port is, for CPU
// figures that compare like with like (the table printed at the end, per run).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "base/helpers.h"
#include "child_process.h"
#include "cpu_use.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "transfer_report.h"

namespace {

// Zmodem streams; the others wait for every block's answer, so a smaller file says as much.
constexpr size_t kStreamSize = 20u << 20;
constexpr size_t kBlockSize = 4u << 20;
constexpr int kRuns = 5;

// An lrzsz program on pipes, its errors thrown away.
void spawn(ChildProcess &child, const std::vector<std::string> &argv, const std::string &cwd)
{
    ChildOptions options;
    options.argv = argv;
    options.cwd = cwd;
    options.in = ChildStream::pipe;
    options.out = ChildStream::pipe;
    options.err = ChildStream::null;
    options.close_others = true;
    if (!child.start(options))
        abort();
}

// Moves bytes between a terminal side and a program's pipes until stopped; the clock, if
// any, is given what the program sends (child_sends) or what it is sent.
void relay(int tty, const ChildProcess *child, std::atomic<bool> *stop, RelayClock *clock, bool child_sends)
{
    int to_child = child->in();
    int from_child = child->out();
    unsigned char buf[65536];
    std::vector<unsigned char> pending;
    bool open_out = true;
    fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) | O_NONBLOCK);
    while (!*stop) {
        struct pollfd fds[3] = {{tty, POLLIN, 0}, {from_child, static_cast<short>(open_out ? POLLIN : 0), 0},
                                {to_child, static_cast<short>(pending.empty() ? 0 : POLLOUT), 0}};
        if (poll(fds, 3, 10) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(tty, buf, sizeof buf);
            if (n > 0 && clock != nullptr && !child_sends)
                clock->note(n);
            if (n > 0)
                pending.insert(pending.end(), buf, buf + n);
        }
        if (!pending.empty() && (fds[2].revents & (POLLOUT | POLLERR))) {
            ssize_t n = write(to_child, pending.data(), pending.size());
            if (n > 0)
                pending.erase(pending.begin(), pending.begin() + n);
            else
                pending.clear();
        }
        if (open_out && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t n = read(from_child, buf, sizeof buf);
            if (n <= 0)
                open_out = false;
            else if (clock != nullptr && child_sends)
                clock->note(n);
            for (ssize_t done = 0; n > 0 && done < n && !*stop;) {
                ssize_t w = write(tty, buf + done, static_cast<size_t>(n - done));
                if (w > 0)
                    done += w;
                else {
                    struct pollfd o {tty, POLLOUT, 0};
                    poll(&o, 1, 10);
                }
            }
        }
    }
}

struct Setup {
    TempDir dir;
    std::string src, dst, data;
    explicit Setup(size_t size)
    {
        src = dir.file("src");
        dst = dir.file("dst");
        std::filesystem::create_directory(src);
        std::filesystem::create_directory(dst);
        std::mt19937 gen(42);
        data.assign(size, '\0');
        for (char &c : data)
            c = static_cast<char>(gen());
        write_file(src + "/big.bin", data);
    }
    bool arrived() const { return read_file(dst + "/big.bin") == data; }
};

// A run's times: the whole job, and the blocks alone (-1 for Zmodem, which is timed whole);
// the CPU seconds of the side it measures (relay_cpu: of its relay).
struct Times {
    double whole = -1;
    double blocks = -1;
    double cpu = 0;
    double relay_cpu = 0;
};

struct Job {
    int protocol;
    size_t size;
    double goal;
    double cpu_goal;  // Kestrova's CPU ns/B; 0: the lrzsz program's on pipes
    std::vector<std::string> sender;    // lrzsz, run in the source directory
    std::vector<std::string> receiver;  // lrzsz, run in the destination directory
};

const Job kZmodem = {kProtocolZmodem, kStreamSize, 1.3, 0, {"sz", "-q", "big.bin"}, {"rz", "-q"}};
const Job kXmodem1k = {kProtocolXmodem1k, kBlockSize, 1.5, 20, {"sx", "-q", "-k", "big.bin"}, {"rx", "-q", "-c", "big.bin"}};
// sb without -k sends 128-byte blocks: -k makes it do the work our 1 KiB Ymodem does.
const Job kYmodem = {kProtocolYmodem, kBlockSize, 1.5, 20, {"sb", "-q", "-k", "big.bin"}, {"rb", "-q"}};
// sb streams when the receiver asks with G; rb never does, so it is the lrzsz time here.
const Job kYmodemG = {kProtocolYmodemG, kBlockSize, 1.5, 20, {"sb", "-q", "-k", "big.bin"}, {"rb", "-q"}};

// What the sender of a block protocol sends for the file: every block of 1 KiB with its
// number and CRC. Zero for Zmodem, whose whole time is taken.
long block_bytes(const Job &job)
{
    return job.protocol == kProtocolZmodem ? 0 : static_cast<long>(job.size / 1024 * 1029);
}

// An lrzsz program with standard input and output on a terminal side itself (the pty).
void spawn_on(ChildProcess &child, const std::vector<std::string> &argv, const std::string &cwd, int tty)
{
    ChildOptions options;
    options.argv = argv;
    options.cwd = cwd;
    options.stdio_fd = tty;
    options.err = ChildStream::null;
    options.close_others = true;
    if (!child.start(options))
        abort();
}

// lrzsz on both ends of one pseudo-terminal pair. The blocks are timed at the relay of the
// program that Kestrova's run has too (the sender when Kestrova receives, the receiver when
// it sends), so both runs are seen from the same place. on_pty: the measured program (the
// receiver when receiving, else the sender) reads and writes the pseudo-terminal's near
// side itself, as Kestrova's port does, instead of pipes through a relay.
Times lrzsz_seconds(Setup &s, const Job &job, bool receiving, bool on_pty = false)
{
    std::filesystem::remove(s.dst + "/big.bin");
    int m = -1, sl = -1;
    if (openpty(&m, &sl, nullptr, nullptr, nullptr) != 0)
        abort();
    struct termios t {};
    tcgetattr(sl, &t);
    cfmakeraw(&t);
    tcsetattr(sl, TCSANOW, &t);
    RelayClock clock;
    clock.data_bytes = block_bytes(job);
    auto start = std::chrono::steady_clock::now();
    ChildProcess sz, rz;
    if (on_pty && !receiving)
        spawn_on(sz, job.sender, s.src, sl);
    else
        spawn(sz, job.sender, s.src);
    if (on_pty && receiving)
        spawn_on(rz, job.receiver, s.dst, sl);
    else
        spawn(rz, job.receiver, s.dst);
    std::atomic<bool> stop{false};
    std::thread a, b;
    if (on_pty) {
        // One relay, at the far side's program on the master: the clock is there too.
        if (receiving)
            a = std::thread(relay, m, &sz, &stop, &clock, true);
        else
            b = std::thread(relay, m, &rz, &stop, &clock, false);
    } else {
        a = std::thread(relay, m, &sz, &stop, receiving ? &clock : nullptr, true);
        b = std::thread(relay, sl, &rz, &stop, receiving ? nullptr : &clock, false);
    }
    double before = children_cpu_seconds();
    // On the pseudo-terminal itself the programs' last exchange is sometimes lost (rb's last
    // answer does not reach sb), and the far side would wait out its time-outs: it is given
    // a few seconds, since only the measured program's CPU counts here (a waiting program
    // uses none).
    const int far_wait_ms = on_pty ? 5000 : -1;
    if (on_pty && !receiving)
        rz.wait(far_wait_ms);
    else
        rz.wait();
    Times times;
    times.whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double after_rz = children_cpu_seconds();
    sz.wait(on_pty && receiving ? far_wait_ms : -1);
    times.cpu = receiving ? after_rz - before : children_cpu_seconds() - after_rz;
    std::thread &measured_relay = receiving ? b : a;
    times.relay_cpu = measured_relay.joinable() ? thread_cpu_seconds(measured_relay) : 0;
    stop = true;
    if (a.joinable())
        a.join();
    if (b.joinable())
        b.join();
    close(m);
    close(sl);
    if (clock.data_bytes > 0)
        times.blocks = clock.seconds();
    return times;
}

int run_engine(TransferSession *session, const Job &job, bool receiving, const char *const *paths)
{
    const TransferLine line = transfer_port_line();
    if (job.protocol == kProtocolZmodem)
        return receiving ? zmodem_receive(session, line) : zmodem_send(session, line, paths, 1);
    return receiving ? xmodem_receive(session, line, job.protocol, "big.bin")
                     : xmodem_send(session, line, job.protocol, paths, 1);
}

// The engine's times; whole stays -1 when the transfer failed or the file arrived damaged.
Times kestrova_seconds(Setup &s, const Job &job, bool receiving)
{
    std::filesystem::remove(s.dst + "/big.bin");
    transfer_test_setup();
    copy_bounded(settings.downdir, s.dst.c_str(), sizeof settings.downdir);
    std::string path = s.src + "/big.bin";
    const char *paths[] = {path.c_str()};
    TransferSession session;
    Times times;
    RelayClock clock;
    clock.data_bytes = block_bytes(job);
    clock.far_sends = receiving;
    double seconds = 0;
    int ok = 0;
    {
        // The clock runs from the peer's start to the engine's end: the wait for the peer
        // to exit and the relay's join afterwards are the fixture's, not the transfer's.
        auto start = std::chrono::steady_clock::now();
        double cpu_before = process_cpu_seconds();
        LrzszPeer peer(receiving ? job.sender : job.receiver, receiving ? s.src : s.dst, RelayNoise{}, true, &clock);
        transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
        ok = run_engine(&session, job, receiving, paths);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times.cpu = process_cpu_seconds() - cpu_before - peer.relay_cpu_seconds();
        transfer_close(&session, ok);
        peer.wait(60000);
        if (!ok)
            fprintf(stderr, "transfer failed: %s\n", session.status_text);
    }
    if (ok && s.arrived()) {
        times.whole = seconds;
        if (clock.data_bytes > 0)
            times.blocks = clock.seconds();
    }
    return times;
}

void run(benchmark::State &state, const char *work, const Job &job, bool receiving)
{
    Setup s(job.size);
    double our_cpu = 0, their_cpu = 0, their_relay_cpu = 0;
    const double bytes = static_cast<double>(job.size);
    for (auto _ : state) {
        Times k = kestrova_seconds(s, job, receiving);
        Times l = lrzsz_seconds(s, job, receiving);
        bool lrzsz_arrived = s.arrived();
        Times p = lrzsz_seconds(s, job, receiving, true);
        if (p.whole <= 0 || !s.arrived())
            p.cpu = 0;  // reported as missing rather than as a figure
        bool blocks = block_bytes(job) > 0;
        if (k.whole <= 0 || !lrzsz_arrived || (blocks && (k.blocks <= 0 || l.blocks <= 0))) {
            state.SkipWithError(k.whole <= 0 ? "Kestrova's transfer failed" : "lrzsz's transfer failed");
            break;
        }
        double ours = blocks ? k.blocks : k.whole;
        double theirs = blocks ? l.blocks : l.whole;
        state.SetIterationTime(ours);
        report_ratio(work, job.goal, bytes / ours, bytes / theirs, l.whole / k.whole);
        report_cpu(work, job.cpu_goal, k.cpu * 1e9 / bytes, l.cpu * 1e9 / bytes, (l.cpu + l.relay_cpu) * 1e9 / bytes,
                   p.cpu * 1e9 / bytes);
        state.counters["ratio"] = theirs / ours;
        our_cpu += k.cpu;
        their_cpu += l.cpu;
        their_relay_cpu += l.relay_cpu;
    }
    double all_bytes = static_cast<double>(state.iterations()) * bytes;
    if (our_cpu > 0 && all_bytes > 0) {
        state.counters["kestrova_cpu_ns_per_B"] = our_cpu * 1e9 / all_bytes;
        state.counters["lrzsz_cpu_ns_per_B"] = their_cpu * 1e9 / all_bytes;
        state.counters["lrzsz_relay_cpu_ns_per_B"] = (their_cpu + their_relay_cpu) * 1e9 / all_bytes;
        state.counters["cpu_ratio"] = their_cpu / our_cpu;
        state.counters["cpu_ratio_relay"] = (their_cpu + their_relay_cpu) / our_cpu;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(job.size));
}

void BM_ZmodemReceiveFromSz(benchmark::State &state) { run(state, "Zmodem receive from sz", kZmodem, true); }
void BM_ZmodemSendToRz(benchmark::State &state) { run(state, "Zmodem send to rz", kZmodem, false); }
void BM_Xmodem1kReceiveFromSx(benchmark::State &state) { run(state, "1k-Xmodem receive from sx -k", kXmodem1k, true); }
void BM_Xmodem1kSendToRx(benchmark::State &state) { run(state, "1k-Xmodem send to rx", kXmodem1k, false); }
void BM_YmodemReceiveFromSb(benchmark::State &state) { run(state, "Ymodem receive from sb -k", kYmodem, true); }
void BM_YmodemSendToRb(benchmark::State &state) { run(state, "Ymodem send to rb", kYmodem, false); }
void BM_YmodemGReceiveFromSb(benchmark::State &state)
{
    run(state, "Ymodem-g receive from sb -k (lrzsz: rb)", kYmodemG, true);
}

BENCHMARK(BM_ZmodemReceiveFromSz)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmodemSendToRz)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmodem1kReceiveFromSx)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmodem1kSendToRx)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YmodemReceiveFromSb)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YmodemSendToRb)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YmodemGReceiveFromSb)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    report_print();
    benchmark::Shutdown();
    return 0;
}
