// Zmodem over network calls on 127.0.0.1, both ways, five runs each: a tcp:// host that is
// socat running sz or rz for the call, and a telnet:// host that is the test telnet server
// running them. Over TCP each run of Kestrova is set against sz or rz on a socket of its
// own to the same kind of host (lrzsz has no telnet): the ratio is lrzsz's time over
// Kestrova's, and CPU per byte is Kestrova's process (engine and reader) against the lrzsz
// program alone. Over telnet only Kestrova's rate is taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "child_process.h"
#include "config/settings.h"
#include "cpu_use.h"
#include "loopback_server.h"
#include "platform/clock.h"
#include "port/net_address.h"
#include "port/network_line.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/zmodem.h"
#include "transfer_fixture.h"
#include "transfer_report.h"

namespace {

constexpr size_t kNetworkFileSize = 20u << 20;

struct NetworkFiles {
    TempDir dir;
    std::string host, near, data;
    NetworkFiles()
    {
        host = dir.file("host");
        near = dir.file("near");
        std::filesystem::create_directory(host);
        std::filesystem::create_directory(near);
        std::mt19937 gen(31);
        data.assign(kNetworkFileSize, '\0');
        for (char &c : data)
            c = static_cast<char>(gen());
    }
    // The file where the sender takes it from, and none where it goes.
    void place(bool receiving)
    {
        std::filesystem::remove(host + "/big.bin");
        std::filesystem::remove(near + "/big.bin");
        write_file((receiving ? host : near) + "/big.bin", data);
    }
    bool arrived(bool receiving) const { return read_file((receiving ? near : host) + "/big.bin") == data; }
};

// The host for one call: sz or rz in the host folder, for each connection.
bool start_host(LoopbackServer &server, LineKind kind, bool host_sends, const std::string &folder)
{
    std::string program = host_sends ? "sz -q big.bin" : "rz -q";
    if (kind == LineKind::telnet)
        return host_sends ? server.start_telnet({"--exec", "sz", "-q", "big.bin"}, folder)
                          : server.start_telnet({"--exec", "rz", "-q"}, folder);
    // fork: the check that it listens is a connection of its own.
    return server.start_on_free_port({"socat", "TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                                      "SYSTEM:cd '" + folder + "' && exec " + program});
}

bool dial(LineKind kind, int port)
{
    NetAddress a{};
    a.kind = kind;
    copy_bounded(a.host, "127.0.0.1", sizeof a.host);
    a.port = port;
    netline_dial(a);
    char why[160] = "";
    for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 10000;) {
        NetDialState state = netline_dial_poll(why, sizeof why);
        if (state == NetDialState::connected)
            return port_open_network() != 0;
        if (state != NetDialState::pending)
            return false;
        platform_sleep_ms(5);
    }
    return false;
}

struct NetTimes {
    double seconds = -1;
    double cpu = 0;
};

NetTimes kestrova_run(NetworkFiles &f, LineKind kind, bool receiving)
{
    f.place(receiving);
    LoopbackServer server;
    NetTimes t;
    if (!start_host(server, kind, receiving, f.host))
        return t;
    transfer_test_setup();
    copy_bounded(settings.downdir, f.near.c_str(), sizeof settings.downdir);
    std::string path = f.near + "/big.bin";
    const char *paths[] = {path.c_str()};
    auto start = std::chrono::steady_clock::now();
    double cpu = process_cpu_seconds();
    if (!dial(kind, server.port()))
        return t;
    TransferSession session;
    transfer_open(&session, "bench", receiving ? 0 : 1, test_window());
    TransferLine line = transfer_port_line();
    int ok = receiving ? zmodem_receive(&session, line) : zmodem_send(&session, line, paths, 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = process_cpu_seconds() - cpu;
    if (!ok)
        fprintf(stderr, "transfer failed: %s\n", session.status_text);
    transfer_close(&session, ok);
    port_close();
    // The host's rz may still be closing the file.
    for (int i = 0; i < 50 && ok && !f.arrived(receiving); ++i)
        usleep(100000);
    if (ok && f.arrived(receiving))
        t.seconds = seconds;
    return t;
}

// rz or sz on a socket of its own to the same TCP host.
NetTimes lrzsz_run(NetworkFiles &f, bool receiving)
{
    f.place(receiving);
    LoopbackServer server;
    NetTimes t;
    if (!start_host(server, LineKind::tcp, receiving, f.host))
        return t;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    auto start = std::chrono::steady_clock::now();
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return t;
    }
    ChildOptions options;
    options.argv = receiving ? std::vector<std::string>{"rz", "-q"} : std::vector<std::string>{"sz", "-q", "big.bin"};
    options.cwd = f.near;
    options.stdio_fd = fd;
    options.err = ChildStream::null;
    options.close_others = true;
    ChildProcess peer;
    double before = children_cpu_seconds();
    bool started = peer.start(options);
    close(fd);
    if (!started)
        return t;
    int code = peer.wait(120000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = children_cpu_seconds() - before;
    for (int i = 0; i < 50 && code == 0 && !f.arrived(receiving); ++i)
        usleep(100000);
    if (code == 0 && f.arrived(receiving))
        t.seconds = seconds;
    return t;
}

void run_network(benchmark::State &state, const char *work, LineKind kind, bool receiving)
{
    NetworkFiles f;
    double ours_cpu = 0, theirs_cpu = 0;
    bool compared = kind == LineKind::tcp;
    for (auto _ : state) {
        // rz now and then asks for one position many times over in a row (its input
        // overrun by a sender at full speed): an attempt that fails so is tried again.
        NetTimes k;
        for (int attempt = 0; attempt < 3 && k.seconds <= 0; ++attempt)
            k = kestrova_run(f, kind, receiving);
        NetTimes l;
        for (int attempt = 0; compared && attempt < 3 && l.seconds <= 0; ++attempt)
            l = lrzsz_run(f, receiving);
        if (k.seconds <= 0 || (compared && l.seconds <= 0)) {
            state.SkipWithError(k.seconds <= 0 ? "Kestrova's transfer failed" : "lrzsz's transfer failed");
            break;
        }
        state.SetIterationTime(k.seconds);
        double bytes = static_cast<double>(kNetworkFileSize);
        if (compared) {
            report_ratio(work, 1.0, bytes / k.seconds, bytes / l.seconds, l.seconds / k.seconds);
            state.counters["ratio"] = l.seconds / k.seconds;
        }
        ours_cpu += k.cpu;
        theirs_cpu += l.cpu;
    }
    double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kNetworkFileSize);
    if (ours_cpu > 0 && bytes > 0) {
        state.counters["kestrova_cpu_ns_per_B"] = ours_cpu * 1e9 / bytes;
        if (compared) {
            state.counters["lrzsz_cpu_ns_per_B"] = theirs_cpu * 1e9 / bytes;
            state.counters["cpu_ours_over_theirs"] = ours_cpu / theirs_cpu;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kNetworkFileSize));
}

void BM_ZmodemTcpReceiveFromSz(benchmark::State &state)
{
    run_network(state, "Zmodem tcp:// receive from sz", LineKind::tcp, true);
}
void BM_ZmodemTcpSendToRz(benchmark::State &state) { run_network(state, "Zmodem tcp:// send to rz", LineKind::tcp, false); }
void BM_ZmodemTelnetReceiveFromSz(benchmark::State &state)
{
    run_network(state, "Zmodem telnet:// receive from sz", LineKind::telnet, true);
}
void BM_ZmodemTelnetSendToRz(benchmark::State &state)
{
    run_network(state, "Zmodem telnet:// send to rz", LineKind::telnet, false);
}

BENCHMARK(BM_ZmodemTcpReceiveFromSz)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmodemTcpSendToRz)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmodemTelnetReceiveFromSz)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmodemTelnetSendToRz)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
