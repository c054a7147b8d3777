// What never dropping a byte costs: a far side writing at full speed, held back by the port
// whenever the consumer falls behind. 50 MiB of numbered lines through the emulator into the
// capture file (from a pseudo-terminal's far side, and from a host through the virtual
// modem), and a 200 MB Zmodem download from sz straight on the line; three runs each, each
// checked whole, and a run that lost anything is an error. And the virtual modem's memory
// under 30 s of a telnet flood from a server that never reads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "base/helpers.h"
#include "base/program_paths.h"
#include "child_process.h"
#include "config/settings.h"
#include "port/line_health.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "transfer/transfer_session.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "vmodem_process.h"

namespace {

constexpr long kLines = 850000;             // 62 bytes each: 50.3 MiB
constexpr size_t kDownload = 200000000;     // bytes

void line_text(long i, char *out, size_t size)
{
    snprintf(out, size, "%08ld the quick brown fox jumps over the lazy dog 0123456\r\n", i);
}

// COM1 on a fresh pseudo-terminal pair; the far side's descriptor.
int open_pair()
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        abort();
    struct termios raw {};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    setenv("KESTROVA_COM1", ttyname(slave), 1);
    if (!port_open(1))
        abort();
    close(slave);
    return master;
}

// The far side's lines as one stream of blocks written to fd as fast as it takes them.
void write_lines(int fd)
{
    std::string block;
    char line[96];
    for (long i = 0; i < kLines; ++i) {
        line_text(i, line, sizeof line);
        block += line;
        if (block.size() >= 65536 || i == kLines - 1) {
            size_t done = 0;
            while (done < block.size()) {
                ssize_t put = write(fd, block.data() + done, block.size() - done);
                if (put > 0)
                    done += static_cast<size_t>(put);
                else if (errno != EINTR)
                    return;
            }
            block.clear();
        }
    }
}

// A host on 127.0.0.1 that sends the lines to the first caller, then hangs up.
class LinesHost {
public:
    LinesHost()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            int call = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (call < 0)
                return;
            write_lines(call);
            close(call);
        });
    }
    ~LinesHost()
    {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Lines from the far side of a pseudo-terminal (0), or from a host through the virtual
// modem (1), through the emulator into the capture, as the main loop moves them.
void BM_NumberedLinesIntoTheCapture(benchmark::State &state)
{
    bool through_modem = state.range(0) == 1;
    transfer_test_setup();
    TempDir dir;
    program_dir_set((dir.path() + "/").c_str());
    term_init();
    static unsigned char chunk[8192];
    for (auto _ : state) {
        state.PauseTiming();
        std::string capture = dir.file("lines.cap");
        capture_open(capture.c_str());
        int master = -1;
        std::unique_ptr<VmodemProcess> modem;
        std::unique_ptr<LinesHost> host;
        std::thread writer;
        if (through_modem) {
            host = std::make_unique<LinesHost>();
            modem = std::make_unique<VmodemProcess>();
            if (!modem->start(VMODEM_BINARY, {}))
                abort();
            setenv("KESTROVA_COM1", modem->device().c_str(), 1);
            if (!port_open(1))
                abort();
        } else {
            master = open_pair();
        }
        state.ResumeTiming();
        if (through_modem)
            port_send_string(("ATDT127.0.0.1:" + std::to_string(host->port()) + "\r").c_str());
        else
            writer = std::thread([master] { write_lines(master); });
        // The main loop's share: 8 KiB a pass through the emulator, until the host's hang-up
        // (through the modem) or the last line (on the pseudo-terminal).
        size_t total = static_cast<size_t>(kLines) * 62;
        size_t seen = 0;
        std::string tail;
        for (;;) {
            int n = port_read(chunk, sizeof chunk);
            if (n == 0) {
                struct pollfd ev {port_rx_event(), POLLIN, 0};
                poll(&ev, 1, 100);
                continue;
            }
            term_write(chunk, static_cast<size_t>(n));
            seen += static_cast<size_t>(n);
            tail = (tail + std::string(reinterpret_cast<char *>(chunk), static_cast<size_t>(n)));
            if (tail.size() > 64)
                tail.erase(0, tail.size() - 64);
            if (through_modem ? tail.find("NO CARRIER") != std::string::npos : seen >= total)
                break;
        }
        state.PauseTiming();
        if (writer.joinable())
            writer.join();
        capture_close();
        std::string text = read_file(capture);
        size_t first = text.find("00000000 ");
        std::istringstream in(first == std::string::npos ? std::string() : text.substr(first));
        long expected = 0;
        char want[96];
        for (std::string got; expected < kLines && std::getline(in, got); ++expected) {
            line_text(expected, want, sizeof want);
            want[strlen(want) - 2] = '\0';
            if (!got.empty() && got.back() == '\r')
                got.pop_back();
            if (got != want)
                break;
        }
        if (expected != kLines || line_health_lost_total() != 0)
            state.SkipWithError(("the capture holds " + std::to_string(expected) + " lines in order").c_str());
        port_reset();
        if (master >= 0)
            close(master);
        host.reset();
        modem.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLines * 62);
}
BENCHMARK(BM_NumberedLinesIntoTheCapture)->Arg(0)->Arg(1)->ArgName("through_modem")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ZmodemDownloadStraightFromSz(benchmark::State &state)
{
    transfer_test_setup();
    TempDir dir;
    std::string peer = dir.file("peer");
    std::string down = dir.file("down");
    std::filesystem::create_directory(peer);
    std::filesystem::create_directory(down);
    copy_bounded(settings.downdir, down.c_str(), sizeof settings.downdir);
    settings.zrecover = 0;
    std::string data(kDownload, '\0');
    std::mt19937 random(31);
    for (char &c : data)
        c = static_cast<char>(random());
    write_file(peer + "/big.bin", data);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(down + "/big.bin");
        int master = open_pair();
        ChildProcess sz;
        ChildOptions options;
        options.argv = {"sz", "-q", "big.bin"};
        options.cwd = peer;
        options.stdio_fd = master;
        options.err = ChildStream::null;
        options.close_others = true;
        if (!sz.start(options))
            abort();
        state.ResumeTiming();
        TransferSession session{};
        transfer_open(&session, "bench", 0, nullptr);
        int ok = zmodem_receive(&session, transfer_port_line());
        transfer_close(&session, ok);
        state.PauseTiming();
        sz.wait(10000);
        if (!ok || read_file(down + "/big.bin") != data)
            state.SkipWithError((std::string("the download did not compare equal: ") + session.status_text).c_str());
        port_reset();
        close(master);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDownload));
}
BENCHMARK(BM_ZmodemDownloadStraightFromSz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The virtual modem on a call to a telnet server that floods IAC DO / IAC DONT for 30 s and
// never reads: its resident memory, sampled every 100 ms, must stay within a fixed bound.
void BM_VmodemUnderATelnetFlood(benchmark::State &state)
{
    constexpr long kBoundKib = 16 * 1024;  // above what it holds at the start
    for (auto _ : state) {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            abort();
        TempDir dir;
        write_file(dir.file("phonebook"), "5554000 = telnet:127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\n");
        VmodemProcess modem;
        if (!modem.start(VMODEM_BINARY, {"--phonebook", dir.file("phonebook")}))
            abort();
        int line = open_raw_device(modem.device());
        const char dial[] = "ATDT5554000\r";
        if (line < 0 || write(line, dial, sizeof dial - 1) != static_cast<ssize_t>(sizeof dial - 1))
            abort();
        int call = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            std::string block;
            while (block.size() < 65536)
                block += std::string("\xff\xfd\x00\xff\xfe\x00", 6);
            while (!stop) {
                struct pollfd out {call, POLLOUT, 0};
                if (poll(&out, 1, 20) > 0 && write(call, block.data(), block.size()) < 0 && errno != EAGAIN)
                    return;
            }
        });
        auto resident = [&] {
            std::string status = read_file("/proc/" + std::to_string(modem.pid()) + "/status");
            size_t at = status.find("VmRSS:");
            return at == std::string::npos ? -1L : strtol(status.c_str() + at + 6, nullptr, 10);
        };
        long start = resident(), most = start;
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            most = std::max(most, resident());
        }
        stop = true;
        flood.join();
        state.counters["start_kib"] = static_cast<double>(start);
        state.counters["peak_kib"] = static_cast<double>(most);
        if (start <= 0 || most - start > kBoundKib)
            state.SkipWithError("the modem's memory grew past its bound");
        close(call);
        close(line);
        close(listener);
    }
}
BENCHMARK(BM_VmodemUnderATelnetFlood)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
