// term_write throughput next to libvterm's on the same bytes and the same 80 x 25 screen,
// in one program, so the ratio printed at the end comes from a single run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

extern "C" {
#include <vterm.h>
}

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/program_paths.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"

namespace {

constexpr size_t kChunk = 8192;  // what the main loop drains per pass; libvterm needs < 8 MiB

// BBS-style colour screens: a colour change before nearly every word, erase to end of
// line, cursor positioning and a reset at the end of each line.
std::string ansi_text()
{
    static const char *words[] = {"Welcome", "to", "the", "board", "files", "messages", "door", "games", "sysop", "chat"};
    std::string s;
    unsigned seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    while (s.size() < (1u << 20)) {
        if (next() % 8 == 0)
            s += "\x1b[" + std::to_string(1 + next() % 24) + ";" + std::to_string(1 + next() % 40) + "H";
        for (int w = 0; w < 8; ++w) {
            s += "\x1b[" + std::string(next() % 2 ? "1;" : "0;") + std::to_string(30 + next() % 8) + ";" +
                 std::to_string(40 + next() % 8) + "m";
            s += words[next() % 10];
            s += ' ';
        }
        s += "\x1b[0m\x1b[K\r\n";
    }
    return s;
}

std::string plain_text()
{
    std::string s;
    while (s.size() < (1u << 20))
        s += "The quick brown fox jumps over the lazy dog while the modem hums at 2400 baud.\r\n";
    return s;
}

const std::string &ansi_bytes()
{
    static const std::string s = ansi_text();
    return s;
}

const std::string &plain_bytes()
{
    static const std::string s = plain_text();
    return s;
}

void kestrova_setup()
{
    program_dir_set("/tmp/");
    settings_defaults();
    session_from_settings();
    session.terminal = emulation_ansi_bbs;
    term_init();
}

void run_kestrova(benchmark::State &state, const std::string &bytes)
{
    kestrova_setup();
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += kChunk)
            term_write(data + at, std::min(kChunk, bytes.size() - at));
        benchmark::DoNotOptimize(term_screen.cells[0][0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void run_libvterm(benchmark::State &state, const std::string &bytes)
{
    VTerm *vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += kChunk)
            vterm_input_write(vt, bytes.data() + at, std::min(kChunk, bytes.size() - at));
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    vterm_free(vt);
}

void BM_TermWrite_Ansi(benchmark::State &state) { run_kestrova(state, ansi_bytes()); }
void BM_LibVTerm_Ansi(benchmark::State &state) { run_libvterm(state, ansi_bytes()); }
void BM_TermWrite_PlainCrLf(benchmark::State &state) { run_kestrova(state, plain_bytes()); }
void BM_LibVTerm_PlainCrLf(benchmark::State &state) { run_libvterm(state, plain_bytes()); }
BENCHMARK(BM_TermWrite_Ansi);
BENCHMARK(BM_LibVTerm_Ansi);
BENCHMARK(BM_TermWrite_PlainCrLf);
BENCHMARK(BM_LibVTerm_PlainCrLf);

// Keeps each benchmark's throughput so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *kind : {"Ansi", "PlainCrLf"}) {
        double ours = reporter.rates[std::string("BM_TermWrite_") + kind];
        double theirs = reporter.rates[std::string("BM_LibVTerm_") + kind];
        if (ours > 0 && theirs > 0)
            printf("%-10s term_write %8.1f MB/s  libvterm %8.1f MB/s  ratio %.2f\n", kind, ours / 1e6, theirs / 1e6,
                   ours / theirs);
    }
    benchmark::Shutdown();
    return 0;
}
