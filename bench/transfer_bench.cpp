// Transfer throughput over an unthrottled pseudo-terminal, 20 MiB of random data, each
// direction against lrzsz doing the same job: Kestrova receiving from sz against rz
// receiving from sz, Kestrova sending to rz against sz sending to rz, and likewise for
// 1k-Xmodem (sx -k, rx -c) and Ymodem (sb -k, rb). The ratio counter is lrzsz's time
// divided by Kestrova's (above 1.0: Kestrova is faster). CPU per byte, user plus system:
// Kestrova's (the engine and the port's reader thread, not the fixture's relay) against the
// lrzsz program doing the same job (rz when receiving, sz when sending), alone and with the
// relay thread that moves its bytes to and from the pseudo-terminal, since Kestrova's own
// reader and writes pay for the pseudo-terminal and lrzsz's pipes cost less; cpu_ratio
// above 1.0: Kestrova used less.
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

namespace {

constexpr size_t kSize = 20u << 20;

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

// Moves bytes between a terminal side and a program's pipes until stopped.
void relay(int tty, const ChildProcess *child, std::atomic<bool> *stop)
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
    std::string src, dst;
    Setup()
    {
        src = dir.file("src");
        dst = dir.file("dst");
        std::filesystem::create_directory(src);
        std::filesystem::create_directory(dst);
        std::mt19937 gen(42);
        std::string data(kSize, '\0');
        for (char &c : data)
            c = static_cast<char>(gen());
        write_file(src + "/big.bin", data);
    }
};

struct Job {
    int protocol;
    std::vector<std::string> sender;    // lrzsz, run in the source directory
    std::vector<std::string> receiver;  // lrzsz, run in the destination directory
};

const Job kZmodem = {kProtocolZmodem, {"sz", "-q", "big.bin"}, {"rz", "-q"}};
const Job kXmodem1k = {kProtocolXmodem1k, {"sx", "-q", "-k", "big.bin"}, {"rx", "-q", "-c", "big.bin"}};
// sb without -k sends 128-byte blocks: -k makes it do the work our 1 KiB Ymodem does.
const Job kYmodem = {kProtocolYmodem, {"sb", "-q", "-k", "big.bin"}, {"rb", "-q"}};

// The time of a run and the CPU seconds of the side it measures (relay: of its relay).
struct Timing {
    double seconds = 0;
    double cpu = 0;
    double relay_cpu = 0;
};

// lrzsz on both ends of one pseudo-terminal pair; the CPU of the receiver or the sender.
Timing lrzsz_seconds(Setup &s, const Job &job, bool receiving)
{
    std::filesystem::remove(s.dst + "/big.bin");
    int m = -1, sl = -1;
    openpty(&m, &sl, nullptr, nullptr, nullptr);
    struct termios t {};
    tcgetattr(sl, &t);
    cfmakeraw(&t);
    tcsetattr(sl, TCSANOW, &t);
    auto start = std::chrono::steady_clock::now();
    ChildProcess sz, rz;
    spawn(sz, job.sender, s.src);
    spawn(rz, job.receiver, s.dst);
    std::atomic<bool> stop{false};
    std::thread a(relay, m, &sz, &stop), b(relay, sl, &rz, &stop);
    double before = children_cpu_seconds();
    rz.wait();
    Timing took;
    took.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double after_rz = children_cpu_seconds();
    sz.wait();
    took.cpu = receiving ? after_rz - before : children_cpu_seconds() - after_rz;
    took.relay_cpu = thread_cpu_seconds(receiving ? b : a);
    stop = true;
    a.join();
    b.join();
    close(m);
    close(sl);
    return took;
}

int run_engine(TransferSession *session, const Job &job, bool receiving, const char *const *paths)
{
    const TransferLine line = transfer_port_line();
    if (job.protocol == kProtocolZmodem)
        return receiving ? zmodem_receive(session, line) : zmodem_send(session, line, paths, 1);
    return receiving ? xmodem_receive(session, line, job.protocol, "big.bin")
                     : xmodem_send(session, line, job.protocol, paths, 1);
}

Timing kestrova_seconds(Setup &s, const Job &job, bool receiving)
{
    std::filesystem::remove(s.dst + "/big.bin");
    transfer_test_setup();
    copy_bounded(settings.downdir, s.dst.c_str(), sizeof settings.downdir);
    std::string path = s.src + "/big.bin";
    const char *paths[] = {path.c_str()};
    TransferSession session;
    Timing t;
    {
        // The clock runs from the peer's start to the engine's end: the wait for the peer
        // to exit and the relay's join afterwards are the fixture's, not the transfer's.
        auto start = std::chrono::steady_clock::now();
        double cpu_before = process_cpu_seconds();
        LrzszPeer peer(receiving ? job.sender : job.receiver, receiving ? s.src : s.dst);
        transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
        int ok = run_engine(&session, job, receiving, paths);
        t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t.cpu = process_cpu_seconds() - cpu_before - peer.relay_cpu_seconds();
        transfer_close(&session, ok);
        peer.wait(60000);
        if (!ok)
            fprintf(stderr, "transfer failed: %s\n", session.status_text);
    }
    return t;
}

void run(benchmark::State &state, const Job &job, bool receiving)
{
    Setup s;
    double ours = 0, theirs = 0, our_cpu = 0, their_cpu = 0, their_relay_cpu = 0;
    for (auto _ : state) {
        Timing k = kestrova_seconds(s, job, receiving);
        Timing l = lrzsz_seconds(s, job, receiving);
        ours += k.seconds;
        theirs += l.seconds;
        our_cpu += k.cpu;
        their_cpu += l.cpu;
        their_relay_cpu += l.relay_cpu;
        state.SetIterationTime(k.seconds);
    }
    double bytes = static_cast<double>(state.iterations()) * kSize;
    state.counters["kestrova_cpu_ns_per_B"] = our_cpu * 1e9 / bytes;
    state.counters["lrzsz_cpu_ns_per_B"] = their_cpu * 1e9 / bytes;
    state.counters["lrzsz_relay_cpu_ns_per_B"] = (their_cpu + their_relay_cpu) * 1e9 / bytes;
    state.counters["cpu_ratio"] = their_cpu / our_cpu;
    state.counters["cpu_ratio_relay"] = (their_cpu + their_relay_cpu) / our_cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["lrzsz_MBps"] = static_cast<double>(state.iterations()) * kSize / theirs / 1e6;
    state.counters["kestrova_MBps"] = static_cast<double>(state.iterations()) * kSize / ours / 1e6;
    state.counters["ratio"] = theirs / ours;
}

void BM_ZmodemReceiveFromSz(benchmark::State &state) { run(state, kZmodem, true); }
void BM_ZmodemSendToRz(benchmark::State &state) { run(state, kZmodem, false); }
void BM_Xmodem1kReceiveFromSx(benchmark::State &state) { run(state, kXmodem1k, true); }
void BM_Xmodem1kSendToRx(benchmark::State &state) { run(state, kXmodem1k, false); }
void BM_YmodemReceiveFromSb(benchmark::State &state) { run(state, kYmodem, true); }
void BM_YmodemSendToRb(benchmark::State &state) { run(state, kYmodem, false); }

BENCHMARK(BM_ZmodemReceiveFromSz)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmodemSendToRz)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmodem1kReceiveFromSx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmodem1kSendToRx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YmodemReceiveFromSb)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YmodemSendToRb)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
