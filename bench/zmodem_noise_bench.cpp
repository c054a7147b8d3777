// Zmodem on a noisy line: a 200 KiB file over the virtual modem paced to 115200 bit/s,
// holding 2 KiB towards each side as a real modem does, with noise 1e-5 and 1e-4 and three
// fixed seeds each, both ways. Kestrova against sz or rz at the far end of the call, and
// lrzsz doing the same job on the same seeds (rz or sz on our end of the line, on the
// modem's device itself as a user would run it). Goodput is the file's bytes over what the
// line carries in the time from the near program's start to its end. Every run is a
// process of its own, all of them at once: each waits on its line, not on the processor,
// and one after the other they would take half an hour. KESTROVA_NOISE_TRACES, when it
// names a folder, gets the debug trace of each of Kestrova's runs.
#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/debug_trace.h"
#include "base/helpers.h"
#include "child_process.h"
#include "config/settings.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "transfer_report.h"
#include "vmodem_process.h"

namespace {

constexpr size_t kNoiseFileSize = 200u << 10;
constexpr double kLineBytesPerSecond = 115200 / 10.0;
constexpr unsigned kRunLimitSeconds = 420;
const char *const kRates[] = {"1e-5", "1e-4"};
const char *const kSeeds[] = {"1", "2", "3"};

struct NoiseRun {
    bool kestrova;
    bool receiving;   // the near side (Kestrova, or lrzsz in its place) receives
    std::string rate, seed;
    std::string dir;  // far/, near/ and the file in it
    std::unique_ptr<ChildProcess> child;
    double share = -1;
    std::string why;
};

// The processes a run started, ended by the alarm if it runs past its limit.
pid_t alarm_vmodem = -1, alarm_peer = -1;

void on_alarm(int)
{
    if (alarm_peer > 0)
        kill(alarm_peer, SIGKILL);
    if (alarm_vmodem > 0)
        kill(alarm_vmodem, SIGTERM);
    _exit(3);
}

void print_result(bool ok, double seconds, const std::string &why)
{
    printf("RESULT %d %.3f %s\n", ok ? 1 : 0, seconds, why.c_str());
    fflush(stdout);
}

bool start_modem(VmodemProcess &modem, const NoiseRun &run)
{
    bool up = modem.start(VMODEM_BINARY, {"--phonebook", run.dir + "/far/phonebook", "--speed", "115200", "--throttle",
                                          "--buffer", "2048", "--noise", run.rate, "--seed", run.seed});
    alarm_vmodem = up ? modem.pid() : -1;
    return up;
}

// Reads the modem's answer up to the end of its CONNECT line.
template <typename GetByte> bool connected(GetByte get_byte)
{
    std::string got;
    while (got.find("CONNECT") == std::string::npos || got.back() != '\n') {
        int c = get_byte();
        if (c < 0)
            return false;
        got.push_back(static_cast<char>(c));
    }
    return true;
}

std::string arrived_path(const NoiseRun &run)
{
    return run.dir + (run.receiving ? "/near/big.bin" : "/far/big.bin");
}

// The far program may still be closing the file when the near side is done.
bool file_arrived(const NoiseRun &run, const std::string &data)
{
    for (int i = 0; i < 30; ++i) {
        if (read_file(arrived_path(run)) == data)
            return true;
        usleep(100000);
    }
    return false;
}

int kestrova_body(const NoiseRun &run, const std::string &data)
{
    // KESTROVA_NOISE_TRACES names a folder: each of our runs leaves its trace there.
    const char *traces = getenv("KESTROVA_NOISE_TRACES");
    if (traces != nullptr && *traces != '\0') {
        std::string path = std::string(traces) + "/" + (run.receiving ? "receive" : "send") + "-" + run.rate + "-" +
                           run.seed + ".trace";
        setenv("KESTROVA_DEBUG", path.c_str(), 1);
        debug_trace_reset();
    }
    transfer_test_setup();
    copy_bounded(settings.downdir, (run.dir + "/near").c_str(), sizeof settings.downdir);
    VmodemProcess modem;
    if (!start_modem(modem, run)) {
        print_result(false, 0, "the modem did not start");
        return 1;
    }
    setenv("KESTROVA_COM1", modem.device().c_str(), 1);
    // The line as the program sets it up at its start, at the modem's speed.
    port_set_line(115200, 'N', 8, 1);
    if (!port_open(1)) {
        print_result(false, 0, "the port did not open");
        return 1;
    }
    port_send_string("ATDT5554001\r");
    if (!connected([] { return port_get_byte(10000); })) {
        port_close();
        print_result(false, 0, "the call did not connect");
        return 1;
    }
    port_suspend_xonxoff(1);
    std::string src = run.dir + "/near/big.bin";
    const char *paths[] = {src.c_str()};
    TransferSession session;
    auto start = std::chrono::steady_clock::now();
    transfer_open(&session, "bench", run.receiving ? 0 : 1, test_window());
    TransferLine line = transfer_port_line();
    int ok = run.receiving ? zmodem_receive(&session, line) : zmodem_send(&session, line, paths, 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    transfer_close(&session, ok);
    port_suspend_xonxoff(0);
    port_close();
    bool arrived = ok && file_arrived(run, data);
    modem.stop();
    print_result(arrived, seconds, ok ? "the file arrived damaged" : session.status_text);
    return 0;
}

int lrzsz_body(const NoiseRun &run, const std::string &data)
{
    VmodemProcess modem;
    if (!start_modem(modem, run)) {
        print_result(false, 0, "the modem did not start");
        return 1;
    }
    int line = open_raw_device(modem.device());
    if (line < 0 || write(line, "ATDT5554001\r", 12) != 12 || !connected([line] {
            unsigned char c = 0;
            return read(line, &c, 1) == 1 ? static_cast<int>(c) : -1;
        })) {
        print_result(false, 0, "the call did not connect");
        return 1;
    }
    ChildOptions options;
    options.argv = run.receiving ? std::vector<std::string>{"rz", "-q"} : std::vector<std::string>{"sz", "-q", "big.bin"};
    options.cwd = run.dir + "/near";
    options.stdio_fd = line;
    options.err = ChildStream::null;
    options.close_others = true;
    ChildProcess peer;
    auto start = std::chrono::steady_clock::now();
    if (!peer.start(options)) {
        print_result(false, 0, "lrzsz did not start");
        return 1;
    }
    alarm_peer = peer.pid();
    int code = peer.wait();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool arrived = file_arrived(run, data);
    close(line);
    modem.stop();
    print_result(arrived, seconds, code != 0 ? "lrzsz failed" : "the file arrived damaged");
    return 0;
}

void start_run(NoiseRun &run, const std::string &data)
{
    std::filesystem::create_directories(run.dir + "/far");
    std::filesystem::create_directories(run.dir + "/near");
    write_file((run.receiving ? run.dir + "/far" : run.dir + "/near") + "/big.bin", data);
    write_file(run.dir + "/far/phonebook",
               std::string("5554001 = exec:") + (run.receiving ? "sz -q big.bin" : "rz -q") + "\n");
    ChildOptions options;
    options.out = ChildStream::pipe;
    options.err = ChildStream::null;
    const NoiseRun *r = &run;
    const std::string *d = &data;
    options.body = [r, d] {
        signal(SIGALRM, on_alarm);
        alarm(kRunLimitSeconds);
        return r->kestrova ? kestrova_body(*r, *d) : lrzsz_body(*r, *d);
    };
    run.child = std::make_unique<ChildProcess>();
    if (!run.child->start(options))
        run.why = "could not fork";
}

void finish_run(NoiseRun &run)
{
    if (!run.child || !run.child->started())
        return;
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(run.child->out(), buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    run.child->wait((kRunLimitSeconds + 30) * 1000);
    size_t at = out.rfind("RESULT ");
    if (at == std::string::npos) {
        run.why = "ran past " + std::to_string(kRunLimitSeconds) + " s";
        return;
    }
    std::istringstream result(out.substr(at + 7));
    int ok = 0;
    double seconds = 0;
    result >> ok >> seconds;
    std::getline(result >> std::ws, run.why);
    if (ok && seconds > 0)
        run.share = static_cast<double>(kNoiseFileSize) / seconds / kLineBytesPerSecond;
}

void BM_ZmodemOnANoisyLine(benchmark::State &state)
{
    TempDir dir;
    std::mt19937 gen(11);
    std::string data(kNoiseFileSize, '\0');
    for (char &c : data)
        c = static_cast<char>(gen());
    std::vector<NoiseRun> runs;
    for (bool kestrova : {true, false})
        for (bool receiving : {true, false})
            for (const char *rate : kRates)
                for (const char *seed : kSeeds)
                    runs.push_back(NoiseRun{kestrova, receiving, rate, seed,
                                            dir.file("run" + std::to_string(runs.size())), nullptr, -1, ""});
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (NoiseRun &run : runs)
            start_run(run, data);
        for (NoiseRun &run : runs)
            finish_run(run);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    for (const NoiseRun &run : runs) {
        std::string work = std::string(run.receiving ? "Zmodem receive from sz" : "Zmodem send to rz") +
                           " at noise " + run.rate;
        report_noise(work, run.rate == std::string("1e-4") ? 1.5 : 1.0, run.kestrova, run.share,
                     run.share > 0 ? std::string() : "seed " + run.seed + ": " + run.why);
    }
}

// One pass of 24 runs at once: about as long as the slowest of them.
BENCHMARK(BM_ZmodemOnANoisyLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
