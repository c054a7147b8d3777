// What a flush costs: bytes written and time, for one changed row and for a whole new
// screen. The bytes are counted once through a pipe; the time is taken writing to
// /dev/null so that the terminal's speed is not measured.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

#include "console/draw.h"
#include "console/shadow_screen.h"

namespace {

struct Terminal {
    int master = -1;
    int slave = -1;
    int null_fd = -1;
    Terminal()
    {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        null_fd = open("/dev/null", O_WRONLY);
        console_reset();
        console_use_terminal(slave, slave);
        console_init();
        console_use_terminal(slave, null_fd);
        screen_flush();
    }
    ~Terminal()
    {
        console_reset();
        close(null_fd);
        close(slave);
        close(master);
    }
};

// Bytes one flush writes after change() was applied.
long bytes_of_flush(void (*change)(int))
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    console_use_terminal(-1, fds[1]);
    change(1);
    screen_flush();
    long total = 0;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        total += n;
    close(fds[0]);
    close(fds[1]);
    return total;
}

void change_row(int round)
{
    screen_put_char(40, 12, round & 1 ? 'A' : 'B', 0x1E);
}

void change_screen(int round)
{
    for (int y = 0; y < kScreenRows; ++y)
        for (int x = 0; x < kScreenColumns; ++x)
            screen_put_char(x, y, 'a' + (x + y + round) % 26, 0x1E);
}

void change_screen_colours(int round)
{
    for (int y = 0; y < kScreenRows; ++y)
        for (int x = 0; x < kScreenColumns; ++x)
            screen_put_char(x, y, 0xB0 + (x + round) % 40, (x * 7 + y + round) & 0xFF);
}

void run(benchmark::State &state, void (*change)(int))
{
    Terminal terminal;
    long bytes = bytes_of_flush(change);
    console_use_terminal(terminal.slave, terminal.null_fd);
    int round = 0;
    for (auto _ : state) {
        change(++round);
        screen_flush();
    }
    state.counters["bytes_per_flush"] = static_cast<double>(bytes);
}

void BM_FlushOneRow(benchmark::State &state)
{
    run(state, change_row);
}

void BM_FlushFullScreen(benchmark::State &state)
{
    run(state, change_screen);
}

void BM_FlushFullScreenEveryCellColoured(benchmark::State &state)
{
    run(state, change_screen_colours);
}

void BM_FlushUnchanged(benchmark::State &state)
{
    run(state, [](int) {});
}

}  // namespace

BENCHMARK(BM_FlushOneRow);
BENCHMARK(BM_FlushFullScreen);
BENCHMARK(BM_FlushFullScreenEveryCellColoured);
BENCHMARK(BM_FlushUnchanged);
