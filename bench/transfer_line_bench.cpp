// Zmodem over the virtual modem paced to 115200 bit/s (11520 bytes a second at 10 bits a
// byte), 1 MiB of random data each way against lrzsz at the far end of the call. The
// line_share counter is the effective rate (file bytes over the time from the first
// Zmodem byte to the engine's return) divided by the line's 11520 bytes a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "config/settings.h"
#include "base/helpers.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "vmodem_process.h"

namespace {

constexpr size_t kLineSize = 1u << 20;
constexpr double kLineBytesPerSecond = 115200 / 10.0;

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

void run_line(benchmark::State &state, bool receiving)
{
    TempDir dir;
    std::string far = dir.file("far"), down = dir.file("down"), src = dir.file("big.bin");
    std::filesystem::create_directory(far);
    std::filesystem::create_directory(down);
    std::mt19937 gen(7);
    std::string data(kLineSize, '\0');
    for (char &c : data)
        c = static_cast<char>(gen());
    write_file(receiving ? far + "/big.bin" : src, data);
    write_file(far + "/phonebook", "5554001 = exec:sz -q big.bin\n5554002 = exec:rz -q\n");
    double total = 0;
    for (auto _ : state) {
        std::filesystem::remove(receiving ? down + "/big.bin" : far + "/big.bin");
        transfer_test_setup();
        copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
        VmodemProcess modem;
        if (!dial(modem, far + "/phonebook", receiving ? "5554001" : "5554002")) {
            state.SkipWithError("the call did not connect");
            break;
        }
        const char *paths[] = {src.c_str()};
        TransferSession session;
        auto start = std::chrono::steady_clock::now();
        transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
        int ok = receiving ? zmodem_receive(&session, transfer_port_line()) : zmodem_send(&session, transfer_port_line(), paths, 1);
        transfer_close(&session, ok);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        port_suspend_xonxoff(0);
        port_close();
        modem.stop();
        std::string arrived = read_file(receiving ? down + "/big.bin" : far + "/big.bin");
        if (!ok || arrived != data) {
            state.SkipWithError(ok ? "the file arrived damaged" : session.status_text);
            break;
        }
        state.SetIterationTime(secs);
        total += secs;
    }
    if (total > 0) {
        double rate = static_cast<double>(state.iterations()) * kLineSize / total;
        state.counters["bytes_per_s"] = rate;
        state.counters["line_share"] = rate / kLineBytesPerSecond;
    }
}

void BM_ZmodemReceiveAt115200(benchmark::State &state) { run_line(state, true); }
void BM_ZmodemSendAt115200(benchmark::State &state) { run_line(state, false); }

// About 95 seconds each: one iteration.
BENCHMARK(BM_ZmodemReceiveAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ZmodemSendAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
