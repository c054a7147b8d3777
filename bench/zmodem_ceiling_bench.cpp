// How fast any Zmodem program could go against lrzsz in the transfer bench's own fixture
// (the peer on pipes, a relay, a pseudo-terminal): sz into a receiver that answers its
// headers and throws the data away, and rz from a sender that writes a stream encoded
// before the clock starts. No receiver of sz and no sender to rz can beat these rates, so
// lrzsz's own time over them is the highest ratio the transfer bench could print. The
// receiver reads 4096 bytes at a time as the port's reader does, or 64 KiB; the sender
// writes 4 KiB or 64 KiB at a time.
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "cpu_use.h"
#include "temp_dir.h"
#include "transfer/crc.h"
#include "transfer/zmodem_frames.h"
#include "transfer_fixture.h"

namespace {

constexpr size_t kSize = 20u << 20;
constexpr int kBlock = 1024;

std::string hex_header(int type, uint32_t value)
{
    unsigned char raw[5] = {static_cast<unsigned char>(type), static_cast<unsigned char>(value),
                            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 24)};
    uint16_t crc = crc16_block(raw, 5);
    char text[40];
    snprintf(text, sizeof text, "**\x18" "B%02x%02x%02x%02x%02x%02x%02x\r\x8a\x11", raw[0], raw[1], raw[2], raw[3],
             raw[4], crc >> 8, crc & 0xFF);
    return text;
}

// Reads fd until one of the marks shows in what came since the last call (the last few
// bytes before it included); the index of the mark, -1 at the end of the line.
struct Scanner {
    explicit Scanner(int line, size_t read_size = 65536) : fd(line), buffer(read_size) {}
    int fd;
    std::string tail;
    std::vector<unsigned char> buffer;
    long bytes = 0;
    int until(const std::vector<std::string> &marks)
    {
        for (;;) {
            struct pollfd p {fd, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return -1;
            ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                return -1;
            bytes += n;
            std::string seen = tail;
            seen.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(n));
            tail = seen.substr(seen.size() > 16 ? seen.size() - 16 : 0);
            for (size_t i = 0; i < marks.size(); ++i)
                if (seen.find(marks[i]) != std::string::npos)
                    return static_cast<int>(i);
        }
    }
};

// Minimum, median and maximum of the runs' rates in MB/s, and the CPU per byte of the
// lrzsz program, as counters.
void report(benchmark::State &state, std::vector<double> rates, double cpu_seconds, const char *cpu_name)
{
    if (rates.empty())
        return;
    std::sort(rates.begin(), rates.end());
    state.counters["null_MBps_min"] = rates.front();
    state.counters["null_MBps_median"] = rates[rates.size() / 2];
    state.counters["null_MBps_max"] = rates.back();
    state.counters[cpu_name] = cpu_seconds * 1e9 / (static_cast<double>(rates.size()) * kSize);
}

void put(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            struct pollfd p {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

struct Files {
    TempDir dir;
    std::string src = dir.file("src"), dst = dir.file("dst");
    std::string data = std::string(kSize, '\0');
    Files()
    {
        std::filesystem::create_directory(src);
        std::filesystem::create_directory(dst);
        std::mt19937 gen(42);
        for (char &c : data)
            c = static_cast<char>(gen());
        write_file(src + "/big.bin", data);
    }
};

// Headers of sz: ZFILE and ZEOF in binary with either CRC, ZFIN in hex.
const std::vector<std::string> kFileHeader = {"\x18" "C\x04", "\x18" "A\x04"};
const std::vector<std::string> kEofHeader = {"\x18" "C\x0b", "\x18" "A\x0b"};

void BM_SzIntoANullReceiver(benchmark::State &state)
{
    Files f;
    long line_bytes = 1;
    double cpu = 0;
    std::vector<double> rates;
    for (auto _ : state) {
        double cpu_before = children_cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        auto end = start;
        bool ok = false;
        {
            LrzszPeer sz({"sz", "-q", "big.bin"}, f.src, {}, false);
            Scanner line(sz.slave(), static_cast<size_t>(state.range(0)));
            // ZRINIT: full duplex, overlapped I/O, CRC-32, as our receiver answers.
            const std::string zrinit = hex_header(ZRINIT, static_cast<uint32_t>(CANFDX | CANOVIO | CANFC32) << 24);
            if (line.until({"\x18" "B00"}) == 0) {
                put(sz.slave(), zrinit);
                if (line.until(kFileHeader) >= 0) {
                    put(sz.slave(), hex_header(ZRPOS, 0));
                    if (line.until(kEofHeader) >= 0) {
                        put(sz.slave(), zrinit);
                        if (line.until({"\x18" "B08"}) == 0) {
                            put(sz.slave(), hex_header(ZFIN, 0));
                            ok = sz.wait(10000) == 0 && line.bytes > static_cast<long>(kSize);
                            line_bytes = line.bytes;
                            end = std::chrono::steady_clock::now();
                        }
                    }
                }
            }
        }
        double took = std::chrono::duration<double>(end - start).count();
        rates.push_back(static_cast<double>(kSize) / took / 1e6);
        cpu += children_cpu_seconds() - cpu_before;
        state.SetIterationTime(took);
        if (!ok) {
            state.SkipWithError("sz did not finish");
            return;
        }
    }
    report(state, rates, cpu, "sz_cpu_ns_per_B");
    // File bytes over the bytes sz put on the line: no share of a paced line can be higher.
    state.counters["framing_share"] = static_cast<double>(kSize) / static_cast<double>(line_bytes);
}

// The whole stream after rz's ZRPOS, as our sender frames it: ZDATA, 1 KiB subpackets, ZEOF.
std::vector<unsigned char> encoded_stream(const std::string &data)
{
    transfer_test_setup();
    memory_line.install();
    zm_link.send_crc32 = 1;
    zm_send_bin_header_value(ZDATA, 0);
    for (size_t at = 0; at < data.size(); at += kBlock) {
        size_t n = std::min<size_t>(kBlock, data.size() - at);
        zm_send_data(reinterpret_cast<const unsigned char *>(data.data()) + at, static_cast<int>(n),
                     at + n == data.size() ? ZCRCE : ZCRCG);
    }
    zm_send_bin_header_value(ZEOF, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> out = memory_line.output;
    memory_line = MemoryLine();
    return out;
}

std::string encoded_offer(size_t size)
{
    transfer_test_setup();
    memory_line.install();
    zm_link.send_crc32 = 1;
    unsigned char flags[4] = {0, 0, 0, ZCBIN};
    zm_send_bin_header(ZFILE, flags);
    std::string info = "big.bin";
    info.push_back('\0');
    info += std::to_string(size) + " 0 100644 0 1 " + std::to_string(size);
    info.push_back('\0');
    zm_send_data(reinterpret_cast<const unsigned char *>(info.data()), static_cast<int>(info.size()), ZCRCW);
    std::string out(memory_line.output.begin(), memory_line.output.end());
    memory_line = MemoryLine();
    return out;
}

void BM_RzFromANullSender(benchmark::State &state)
{
    Files f;
    const std::vector<unsigned char> stream = encoded_stream(f.data);
    const std::string offer = encoded_offer(f.data.size());
    const size_t chunk = static_cast<size_t>(state.range(0));
    double cpu = 0;
    std::vector<double> rates;
    for (auto _ : state) {
        std::filesystem::remove(f.dst + "/big.bin");
        double cpu_before = children_cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        auto end = start;
        bool ok = false;
        {
            LrzszPeer rz({"rz", "-q"}, f.dst, {}, false);
            Scanner line{rz.slave()};
            if (line.until({"\x18" "B01"}) == 0) {
                put(rz.slave(), offer);
                if (line.until({"\x18" "B09"}) == 0) {
                    for (size_t at = 0; at < stream.size(); at += chunk)
                        put(rz.slave(), std::string(reinterpret_cast<const char *>(stream.data()) + at,
                                                    std::min(chunk, stream.size() - at)));
                    if (line.until({"\x18" "B01"}) == 0) {
                        put(rz.slave(), hex_header(ZFIN, 0));
                        if (line.until({"\x18" "B08"}) == 0) {
                            put(rz.slave(), "OO");
                            ok = rz.wait(10000) == 0;
                            end = std::chrono::steady_clock::now();
                        }
                    }
                }
            }
        }
        double took = std::chrono::duration<double>(end - start).count();
        rates.push_back(static_cast<double>(kSize) / took / 1e6);
        cpu += children_cpu_seconds() - cpu_before;
        state.SetIterationTime(took);
        if (!ok || read_file(f.dst + "/big.bin") != f.data) {
            state.SkipWithError("rz did not receive the file");
            return;
        }
    }
    report(state, rates, cpu, "rz_cpu_ns_per_B");
    // The same for our framing of the file.
    state.counters["framing_share"] = static_cast<double>(kSize) / static_cast<double>(stream.size());
}

// Reads of 4096 bytes, as the port's reader makes them, and of 64 KiB.
BENCHMARK(BM_SzIntoANullReceiver)->Arg(4096)->Arg(65536)->ArgName("read")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RzFromANullSender)->Arg(4096)->Arg(65536)->ArgName("write")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
