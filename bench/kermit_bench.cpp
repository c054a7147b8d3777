// Kermit against C-Kermit, both ways, five runs each, min/median/max printed at the end:
// the CPU per byte of each side over a pseudo-terminal pair (C-Kermit in remote mode on
// one, COM1 on the other, a relay between them whose time is taken out of ours), each
// side with its best negotiated settings (long packets, a window of 30 agreed, of which a
// Kestrova sender on a line at modem speeds keeps two in flight, no streaming on a
// serial line; receiving once with the port at 115200, where Kestrova offers 1 KiB
// packets, and once faster, where it takes C-Kermit's long ones); and the file's rate as a
// share of the virtual modem paced to 115200 bit/s, clean. That share is what the line
// carries while the transfer runs: timed from the first byte the far side sends (its
// Send-Init, or its ACK of ours) to the engine's return, since C-Kermit's own start-up is
// no part of the protocol's use of the line, and a file long enough to make it negligible
// would take many minutes a run. The share from the engine's start is printed beside it
// (measured, the two differ by a tenth of a point or less).
// So is the line's use in the file's direction, packets and prefixes included: on random
// data every prefixed byte value costs 1/256 of the file's share (32 values prefixed to
// C-Kermit: at most 88.9 %), which the protocol's timing cannot win back.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/helpers.h"
#include "child_process.h"
#include "config/settings.h"
#include "cpu_use.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/transfer_session.h"
#include "transfer_fixture.h"
#include "vmodem_process.h"

namespace {

constexpr size_t kCpuFileSize = 16u << 20;
constexpr size_t kLineFileSize = 512u << 10;
constexpr double kLineBytesPerSecond = 115200 / 10.0;
constexpr int kRuns = 5;
constexpr int kRunLimitMs = 300000;

std::string random_file(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen());
    return s;
}

struct Figures {
    std::vector<double> ours, theirs, ratio;
};
std::vector<std::pair<std::string, Figures>> cpu_rows, line_rows, noise_rows;

// The port's line, with the time of the first byte the engine reads from it and the bytes
// each way (the file's data direction then shows how busy the line was, its encoding aside).
std::chrono::steady_clock::time_point first_byte_at;
bool first_byte_seen = false;
long bytes_read = 0, bytes_written = 0;
TransferLine timed_port;
void note_first_byte()
{
    if (!first_byte_seen) {
        first_byte_seen = true;
        first_byte_at = std::chrono::steady_clock::now();
    }
}
int timed_get_byte(int timeout_ms)
{
    int c = timed_port.get_byte(timeout_ms);
    if (c >= 0) {
        note_first_byte();
        ++bytes_read;
    }
    return c;
}
int timed_write(const unsigned char *data, int n)
{
    int w = timed_port.write(data, n);
    if (w > 0)
        bytes_written += w;
    return w;
}
int timed_read(unsigned char *dest, int max)
{
    int n = timed_port.read(dest, max);
    if (n > 0) {
        note_first_byte();
        bytes_read += n;
    }
    return n;
}
TransferLine timed_port_line()
{
    timed_port = transfer_port_line();
    first_byte_seen = false;
    bytes_read = bytes_written = 0;
    TransferLine line = timed_port;
    line.write = timed_write;
    line.get_byte = timed_get_byte;
    line.read = timed_read;
    return line;
}

std::string spread(std::vector<double> v, double scale, const char *format)
{
    if (v.empty())
        return "failed";
    std::sort(v.begin(), v.end());
    char text[96];
    char f[64];
    snprintf(f, sizeof f, "%s (%s-%s)", format, format, format);
    snprintf(text, sizeof text, f, v[v.size() / 2] * scale, v.front() * scale, v.back() * scale);
    return text;
}

void print_tables()
{
    printf("\nKermit against C-Kermit over a pseudo-terminal pair, %d runs: CPU ns per byte, median (min-max);\n"
           "ratio = C-Kermit's / Kestrova's (above 1: Kestrova used less; goal above 1)\n", kRuns);
    for (auto &[work, f] : cpu_rows)
        printf("%-34s Kestrova %-22s C-Kermit %-22s ratio %s\n", work.c_str(), spread(f.ours, 1e9, "%.2f").c_str(),
               spread(f.theirs, 1e9, "%.2f").c_str(), spread(f.ratio, 1, "%.2f").c_str());
    printf("\nKermit at 115200 bit/s through the paced virtual modem, clean, %d runs: the file's share of the\n"
           "line from the far side's first byte, median (min-max), goal 95 %%; and the line's bytes in the\n"
           "file's direction (prefixes, packet framing included) over the same time\n", kRuns);
    for (auto &[work, f] : line_rows)
        printf("%-24s file %-22s (from the engine's start %s); line busy with packets %s\n", work.c_str(),
               spread(f.ratio, 100, "%.1f %%").c_str(), spread(f.ours, 100, "%.1f %%").c_str(),
               spread(f.theirs, 100, "%.1f %%").c_str());
    printf("\nKermit goodput on the noisy paced line (1e-4, 2 KiB held by the modem): Kestrova and C-Kermit\n"
           "as the near side on the same seeds, one run each, median (min-max); a failed run counts 0;\n"
           "goal: Kestrova at least C-Kermit's\n");
    for (auto &[work, f] : noise_rows)
        printf("%-34s Kestrova %-12s C-Kermit %s\n", work.c_str(), spread(f.ours, 100, "%.1f %%").c_str(),
               spread(f.theirs, 100, "%.1f %%").c_str());
}

// COM1 on one pseudo-terminal, C-Kermit on its own, a relay between them.
struct PtyPair {
    int master = -1;
    ChildProcess peer;
    std::thread relay;
    std::atomic<bool> stop {false};

    bool open(long speed)
    {
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        setenv("KESTROVA_COM1", ttyname(slave), 1);
        bool ok = port_open(1) == 1 && port_set_line(speed, 'N', 8, 1);
        close(slave);
        struct termios raw {};
        tcgetattr(master, &raw);
        cfmakeraw(&raw);
        tcsetattr(master, TCSANOW, &raw);
        return ok;
    }
    bool start(const std::string &cwd, const std::string &commands)
    {
        ChildOptions options;
        options.argv = {"kermit", "-Y", "-B", "-C", commands + ", exit"};
        options.cwd = cwd;
        options.on_terminal = true;
        options.close_others = true;
        options.env = {"HOME=" + cwd};
        if (!peer.start(options))
            return false;
        relay = std::thread([this] { run(); });
        return true;
    }
    static void put(int fd, const char *p, ssize_t n)
    {
        while (n > 0) {
            ssize_t w = write(fd, p, static_cast<size_t>(n));
            if (w < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    return;
                continue;
            }
            p += w;
            n -= w;
        }
    }
    void run()
    {
        int far = peer.terminal();
        char buffer[65536];
        while (!stop) {
            struct pollfd fds[2] = {{master, POLLIN, 0}, {far, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                ssize_t n = read(far, buffer, sizeof buffer);
                if (n > 0)
                    put(master, buffer, n);
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                    put(far, buffer, n);
            }
        }
    }
    double relay_cpu() { return thread_cpu_seconds(relay); }
    void finish()
    {
        stop = true;
        if (relay.joinable())
            relay.join();
        port_reset();
        if (master >= 0)
            close(master);
        master = -1;
    }
};

void BM_KermitCpu(benchmark::State &state)
{
    const bool receiving = state.range(0) != 2;
    const bool long_packets = state.range(0) == 1;
    TempDir dir;
    std::string far = dir.file("far"), down = dir.file("down"), src = dir.file("big.bin");
    std::filesystem::create_directory(far);
    std::string data = random_file(kCpuFileSize, 11);
    write_file(receiving ? far + "/big.bin" : src, data);
    Figures figures;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            transfer_test_setup();
            transfer_test_download_to(down);
            std::filesystem::remove(receiving ? down + "/big.bin" : far + "/big.bin");
            PtyPair pair;
            if (!pair.open(long_packets ? 230400 : 115200) ||
                !pair.start(far, receiving ? "set file type binary, send big.bin" : "set file type binary, receive")) {
                state.SkipWithError("no pseudo-terminal or no kermit");
                return;
            }
            double children_before = children_cpu_seconds();
            double ours_before = process_cpu_seconds();
            TransferSession session;
            transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
            const char *paths[] = {src.c_str()};
            int ok = receiving ? kermit_receive(&session, transfer_port_line())
                               : kermit_send(&session, transfer_port_line(), paths, 1);
            transfer_close(&session, ok);
            double ours = process_cpu_seconds() - ours_before - pair.relay_cpu();
            pair.peer.wait(20000);
            double theirs = children_cpu_seconds() - children_before;
            pair.finish();
            std::string arrived = read_file(receiving ? down + "/big.bin" : far + "/big.bin");
            if (!ok || arrived != data) {
                state.SkipWithError(ok ? "the file arrived damaged" : session.status_text);
                return;
            }
            figures.ours.push_back(ours / static_cast<double>(data.size()));
            figures.theirs.push_back(theirs / static_cast<double>(data.size()));
            figures.ratio.push_back(theirs / ours);
        }
    }
    cpu_rows.emplace_back(!receiving     ? "send to C-Kermit"
                          : long_packets ? "receive, C-Kermit's long packets"
                                         : "receive, 1 KiB packets (115200)",
                          figures);
}

bool dial(VmodemProcess &modem, const std::string &phonebook)
{
    if (!modem.start(VMODEM_BINARY, {"--phonebook", phonebook, "--speed", "115200", "--throttle"}))
        return false;
    setenv("KESTROVA_COM1", modem.device().c_str(), 1);
    if (!port_open(1))
        return false;
    port_set_line(115200, 'N', 8, 1);
    port_send_string("ATDT5557001\r");
    std::string got;
    while (got.find("CONNECT") == std::string::npos || got.back() != '\n') {
        int c = port_get_byte(10000);
        if (c < 0)
            return false;
        got.push_back(static_cast<char>(c));
    }
    port_suspend_xonxoff(1);
    return true;
}

void BM_KermitAt115200(benchmark::State &state)
{
    const bool receiving = state.range(0) == 0;
    TempDir dir;
    std::string far = dir.file("far"), down = dir.file("down"), src = dir.file("big.bin");
    std::filesystem::create_directory(far);
    std::string data = random_file(kLineFileSize, 12);
    write_file(receiving ? far + "/big.bin" : src, data);
    // C-Kermit's best for a clean 8-bit line: control characters unprefixed but for those a
    // line may act on, as Kestrova sends them.
    write_file(far + "/phonebook", std::string("5557001 = exec:kermit -Y -B -C 'set file type binary, ") +
                                       (receiving ? "set prefixing minimal, send big.bin" : "receive") + ", exit'\n");
    Figures figures;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            transfer_test_setup();
            transfer_test_download_to(down);
            std::filesystem::remove(receiving ? down + "/big.bin" : far + "/big.bin");
            VmodemProcess modem;
            if (!dial(modem, far + "/phonebook")) {
                port_close();
                state.SkipWithError("the call did not connect");
                return;
            }
            TransferSession session;
            transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
            const char *paths[] = {src.c_str()};
            TransferLine line = timed_port_line();
            auto start = std::chrono::steady_clock::now();
            int ok = receiving ? kermit_receive(&session, line) : kermit_send(&session, line, paths, 1);
            auto end = std::chrono::steady_clock::now();
            double secs = std::chrono::duration<double>(end - start).count();
            double running = std::chrono::duration<double>(end - (first_byte_seen ? first_byte_at : start)).count();
            transfer_close(&session, ok);
            port_suspend_xonxoff(0);
            port_close();
            modem.stop();
            if (!ok || read_file(receiving ? down + "/big.bin" : far + "/big.bin") != data) {
                state.SkipWithError(ok ? "the file arrived damaged" : session.status_text);
                return;
            }
            figures.ratio.push_back(static_cast<double>(data.size()) / running / kLineBytesPerSecond);
            figures.ours.push_back(static_cast<double>(data.size()) / secs / kLineBytesPerSecond);
            figures.theirs.push_back(static_cast<double>(receiving ? bytes_read : bytes_written) / running /
                                     kLineBytesPerSecond);
        }
    }
    line_rows.emplace_back(receiving ? "receive from C-Kermit" : "send to C-Kermit", figures);
}

// The noisy paced line: 1e-4, 2 KiB held by the modem, one run on each of seeds 1 to 5,
// median (min-max) over the five (a run takes 25 to 45 s, so the twenty take about ten
// minutes; five runs on each seed would take most of an hour). The near side is
// Kestrova's engine, or C-Kermit dialling the same modem on its device as a user would
// run it; the far side C-Kermit behind the call. Goodput: the file's bytes over what the
// line carries from the near side's start to its end.
constexpr size_t kNoiseFileSize = 200u << 10;

void BM_KermitNoise(benchmark::State &state)
{
    const bool receiving = state.range(0) == 0;
    const std::string seed = std::to_string(state.range(1));
    const bool kestrova = state.range(2) == 0;
    TempDir dir;
    std::string far = dir.file("far"), near = dir.file("near");
    std::filesystem::create_directory(far);
    std::filesystem::create_directory(near);
    std::string data = random_file(kNoiseFileSize, 13);
    write_file(receiving ? far + "/big.bin" : near + "/big.bin", data);
    write_file(far + "/phonebook", std::string("5557001 = exec:kermit -Y -B -C 'set file type binary, ") +
                                       (receiving ? "send big.bin" : "receive") + ", exit'\n");
    double secs = -1;
    std::string why;
    for (auto _ : state) {
        VmodemProcess modem;
        if (!modem.start(VMODEM_BINARY, {"--phonebook", far + "/phonebook", "--speed", "115200", "--throttle",
                                         "--buffer", "2048", "--noise", "1e-4", "--seed", seed})) {
            state.SkipWithError("the modem did not start");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        bool ok = false;
        if (kestrova) {
            transfer_test_setup();
            transfer_test_download_to(near);
            setenv("KESTROVA_COM1", modem.device().c_str(), 1);
            bool up = port_open(1) == 1;
            port_set_line(115200, 'N', 8, 1);
            port_send_string("ATDT5557001\r");
            std::string got;
            while (up && (got.find("CONNECT") == std::string::npos || got.back() != '\n')) {
                int c = port_get_byte(10000);
                if (c < 0)
                    up = false;
                else
                    got.push_back(static_cast<char>(c));
            }
            start = std::chrono::steady_clock::now();
            if (up) {
                port_suspend_xonxoff(1);
                TransferSession session;
                transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
                std::string src = near + "/big.bin";
                const char *paths[] = {src.c_str()};
                ok = receiving ? kermit_receive(&session, transfer_port_line())
                               : kermit_send(&session, transfer_port_line(), paths, 1);
                transfer_close(&session, ok);
                if (!ok)
                    why = session.status_text;
                port_suspend_xonxoff(0);
            } else {
                why = "the call did not connect";
            }
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            port_close();
        } else {
            ChildProcess kermit;
            ChildOptions options;
            options.argv = {"kermit", "-Y", "-B", "-l", modem.device(), "-b", "115200", "-C",
                            std::string("set carrier-watch off, set flow none, output ATDT5557001\\13, input 10 CONNECT, "
                                        "set file type binary, ") +
                                (receiving ? "receive" : "send big.bin") + ", exit"};
            options.cwd = near;
            options.out = ChildStream::null;
            options.err = ChildStream::null;
            ok = kermit.start(options) && kermit.wait(kRunLimitMs) == 0;
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok)
                why = "C-Kermit failed";
        }
        modem.stop();
        // The far program may still be closing the file when the near side is done.
        std::string arrived_path = receiving ? near + "/big.bin" : far + "/big.bin";
        bool arrived = false;
        for (int i = 0; i < 30 && ok && !arrived; ++i) {
            arrived = read_file(arrived_path) == data;
            if (!arrived)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (ok && !arrived)
            why = "the file arrived damaged";
        if (!arrived)
            secs = -1;
    }
    std::string work = std::string(receiving ? "receive" : "send") + " at 1e-4, seeds 1-5";
    auto row = std::find_if(noise_rows.begin(), noise_rows.end(), [&](auto &r) { return r.first == work; });
    if (row == noise_rows.end()) {
        noise_rows.emplace_back(work, Figures{});
        row = noise_rows.end() - 1;
    }
    double goodput = secs > 0 ? static_cast<double>(kNoiseFileSize) / secs / kLineBytesPerSecond : 0;
    (kestrova ? row->second.ours : row->second.theirs).push_back(goodput);
    if (secs <= 0)
        printf("%s by %s failed on seed %s: %s\n", work.c_str(), kestrova ? "Kestrova" : "C-Kermit", seed.c_str(),
               why.c_str());
}

BENCHMARK(BM_KermitCpu)->DenseRange(0, 2)->ArgName("work")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KermitAt115200)->DenseRange(0, 1)->ArgName("send")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KermitNoise)->ArgsProduct({{0, 1}, {1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"send", "seed", "ckermit"})
    ->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_tables();
    return 0;
}
