// Every protocol over the virtual modem paced to 115200 bit/s (11520 bytes a second at 10
// bits a byte), random data each way against lrzsz at the far end of the call (Ymodem-g
// receive only: lrzsz has no receiver for it). The line_share counter is the file's rate
// divided by the line's 11520 bytes a second. Zmodem's rate is the file over the time from
// the engine's start to its return. A block protocol's is taken over its blocks alone, as
// the bytes cross Kestrova's side of the line, from the second block to the last but one:
// rx and rb pause for seconds before the first block and after the last, and rx's first
// 'C' comes before the sender has started and is thrown away with the line's old bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include "config/settings.h"
#include "base/helpers.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "transfer_report.h"
#include "vmodem_process.h"

namespace {

// Zmodem's start and end exchanges weigh little against 1 MiB; a 1 KiB block protocol is
// the same block after block, so 128 KiB says as much.
constexpr size_t kZmodemLineSize = 1u << 20;
constexpr size_t kBlockLineSize = 128u << 10;

struct LineJob {
    const char *work;
    int protocol;
    bool receiving;
    const char *far_command;  // what the dialled number runs, in the far directory
    size_t size;
    double goal;              // 0: none set
};
constexpr double kLineBytesPerSecond = 115200 / 10.0;

// The port's line with the file's direction counted: what Kestrova writes when it sends,
// what it reads when it receives; the moments the count passes the window's two ends.
struct Meter {
    bool sending = false;
    long count = 0;
    long from = 0, to = 0;
    std::chrono::steady_clock::time_point start, end;
    void add(long n)
    {
        if (n <= 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (count < from && count + n >= from)
            start = now;
        if (count < to && count + n >= to)
            end = now;
        count += n;
    }
} meter;
TransferLine port_line;

int metered_write(const unsigned char *data, int n)
{
    int put = port_line.write(data, n);
    if (meter.sending)
        meter.add(put);
    return put;
}

int metered_get_byte(int timeout_ms)
{
    int c = port_line.get_byte(timeout_ms);
    if (!meter.sending && c >= 0)
        meter.add(1);
    return c;
}

int metered_read(unsigned char *dest, int max)
{
    int n = port_line.read(dest, max);
    if (!meter.sending)
        meter.add(n);
    return n;
}

// The window over a block protocol's file: past the header and the first block, up to
// the last block. Its file bytes a second, or -1 when the count never got there.
double metered_rate()
{
    constexpr long kBlock = 1029;
    if (meter.count < meter.to)
        return -1;
    double seconds = std::chrono::duration<double>(meter.end - meter.start).count();
    return seconds > 0 ? static_cast<double>(meter.to - meter.from) * 1024.0 / kBlock / seconds : -1;
}

// Dials the number on a fresh paced modem; true once the call is up.
bool dial(VmodemProcess &modem, const std::string &phonebook, const std::string &number)
{
    if (!modem.start(VMODEM_BINARY, {"--phonebook", phonebook, "--speed", "115200", "--throttle"}))
        return false;
    setenv("KESTROVA_COM1", modem.device().c_str(), 1);
    if (!port_open(1))
        return false;
    port_send_string(("ATDT" + number + "\r").c_str());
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

// One transfer over a fresh call: the engine's time and the file's rate in bytes a second,
// or the reason it failed in *why.
bool line_attempt(const LineJob &job, const std::string &far, const std::string &down, const std::string &src,
                  const std::string &data, double *secs, double *rate, std::string *why)
{
    std::filesystem::remove(job.receiving ? down + "/big.bin" : far + "/big.bin");
    transfer_test_setup();
    copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
    VmodemProcess modem;
    if (!dial(modem, far + "/phonebook", "5554001")) {
        *why = "the call did not connect";
        port_close();
        return false;
    }
    const char *paths[] = {src.c_str()};
    TransferSession session;
    auto start = std::chrono::steady_clock::now();
    transfer_open(&session, "bench", job.receiving ? 0 : 1, test_window());
    port_line = transfer_port_line();
    TransferLine line = port_line;
    bool blocks = job.protocol != kProtocolZmodem;
    if (blocks) {
        meter = Meter{};
        meter.sending = !job.receiving;
        meter.from = 2 * 1029 + 133;
        meter.to = static_cast<long>(job.size / 1024 - 1) * 1029;
        line.write = metered_write;
        line.get_byte = metered_get_byte;
        line.read = metered_read;
    }
    int ok = 0;
    if (job.protocol == kProtocolZmodem)
        ok = job.receiving ? zmodem_receive(&session, line) : zmodem_send(&session, line, paths, 1);
    else
        ok = job.receiving ? xmodem_receive(&session, line, job.protocol, "big.bin")
                           : xmodem_send(&session, line, job.protocol, paths, 1);
    transfer_close(&session, ok);
    *secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    port_suspend_xonxoff(0);
    port_close();
    modem.stop();
    std::string arrived = read_file(job.receiving ? down + "/big.bin" : far + "/big.bin");
    if (!ok || arrived != data) {
        *why = ok ? "the file arrived damaged" : session.status_text;
        return false;
    }
    *rate = blocks ? metered_rate() : static_cast<double>(job.size) / *secs;
    if (*rate <= 0) {
        *why = "the blocks were not seen on the line";
        return false;
    }
    return true;
}

void run_line(benchmark::State &state, const LineJob &job)
{
    TempDir dir;
    std::string far = dir.file("far"), down = dir.file("down"), src = dir.file("big.bin");
    std::filesystem::create_directory(far);
    std::filesystem::create_directory(down);
    std::mt19937 gen(7);
    std::string data(job.size, '\0');
    for (char &c : data)
        c = static_cast<char>(gen());
    write_file(job.receiving ? far + "/big.bin" : src, data);
    write_file(far + "/phonebook", std::string("5554001 = exec:") + job.far_command + "\n");
    for (auto _ : state) {
        // lrzsz throws away its input after every answer it sends (and rb its output on
        // exit): on a loaded machine that now and then eats a block or an answer, so a
        // failed attempt is tried again, and counted in the table.
        std::vector<std::string> failures;
        double secs = 0, rate = 0;
        std::string why;
        while (!line_attempt(job, far, down, src, data, &secs, &rate, &why) && failures.size() < 2)
            failures.push_back(why);
        if (rate <= 0) {
            state.SkipWithError(why.c_str());
            report_line_failure(job.work, why);
            break;
        }
        state.SetIterationTime(secs);
        double share = rate / kLineBytesPerSecond;
        state.counters["line_share"] = share;
        report_line_share(job.work, job.goal, share, failures);
    }
}

const LineJob kLineJobs[] = {
    {"Zmodem receive from sz", kProtocolZmodem, true, "sz -q big.bin", kZmodemLineSize, 0.97},
    {"Zmodem send to rz", kProtocolZmodem, false, "rz -q", kZmodemLineSize, 0.97},
    {"1k-Xmodem receive from sx -k", kProtocolXmodem1k, true, "sx -q -k big.bin", kBlockLineSize, 0},
    {"1k-Xmodem send to rx", kProtocolXmodem1k, false, "rx -q -c big.bin", kBlockLineSize, 0},
    {"Ymodem receive from sb -k", kProtocolYmodem, true, "sb -q -k big.bin", kBlockLineSize, 0},
    {"Ymodem send to rb", kProtocolYmodem, false, "rb -q", kBlockLineSize, 0},
    {"Ymodem-g receive from sb -k", kProtocolYmodemG, true, "sb -q -k big.bin", kBlockLineSize, 0},
};

void BM_At115200(benchmark::State &state) { run_line(state, kLineJobs[state.range(0)]); }

// One run each, about 95 s for Zmodem and 12 s for the others: the paced line varies little.
BENCHMARK(BM_At115200)->DenseRange(0, static_cast<int>(std::size(kLineJobs)) - 1)->ArgName("job")
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
