// Streaming to the screen through the real program: lines of text, then ANSI art, arrive on
// a pseudo-terminal as COM1 at 100 KiB/s while the program runs in another pseudo-terminal
// of 80x25, and what it writes to that terminal is counted. Prints the bytes written per
// byte received and the program's share of a core, min/median/max of five runs each.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr size_t kChunk = 1024;
constexpr auto kChunkEvery = std::chrono::milliseconds(10);  // 100 KiB/s
constexpr int kChunks = 150;

long long cpu_ticks(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *file = fopen(path, "r");
    if (file == nullptr)
        return -1;
    char text[1024] = {};
    size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = '\0';
    const char *after = strrchr(text, ')');
    if (after == nullptr)
        return -1;
    long long utime = 0;
    long long stime = 0;
    // Fields after the name: state is the 3rd; utime and stime the 14th and 15th.
    if (sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

// Reads what the program wrote to its terminal for up to ms, returns the byte count.
long drain(int fd, int ms)
{
    long total = 0;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return total;
        struct pollfd one {fd, POLLIN, 0};
        if (poll(&one, 1, static_cast<int>(left)) <= 0)
            continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return total;
        total += n;
    }
}

struct Run {
    double per_byte = 0;
    double cpu_share = 0;
    bool ok = false;
};

Run one_run(const char *binary, const std::string &text)
{
    Run run;
    int line_master = -1;
    int line_slave = -1;
    if (openpty(&line_master, &line_slave, nullptr, nullptr, nullptr) != 0)
        return run;
    struct termios raw {};
    tcgetattr(line_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(line_slave, TCSANOW, &raw);
    tcsetattr(line_master, TCSANOW, &raw);
    char line_path[128];
    snprintf(line_path, sizeof line_path, "%s", ttyname(line_slave));
    char home[] = "/tmp/kestrova-stream-XXXXXX";
    if (mkdtemp(home) == nullptr)
        return run;

    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int screen = -1;
    pid_t pid = forkpty(&screen, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("KESTROVA_COM1", line_path, 1);
        setenv("KESTROVA_HOME", home, 1);
        setenv("TERM", "xterm", 1);
        execl(binary, binary, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(line_slave);
    drain(screen, 1500);  // the start-up screen

    long long cpu_before = cpu_ticks(pid);
    long written = 0;
    size_t sent = 0;
    auto next = Clock::now();
    for (int i = 0; i < kChunks && sent < text.size(); ++i) {
        size_t n = std::min(kChunk, text.size() - sent);
        if (write(line_master, text.data() + sent, n) > 0)
            sent += n;
        next += kChunkEvery;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        written += drain(screen, left > 0 ? static_cast<int>(left) : 0);
    }
    auto streamed = Clock::now();
    written += drain(screen, 500);
    long long cpu_after = cpu_ticks(pid);
    double seconds = std::chrono::duration<double>(streamed - (next - kChunkEvery * kChunks)).count();

    kill(pid, SIGTERM);
    drain(screen, 300);
    waitpid(pid, nullptr, 0);
    close(screen);
    close(line_master);
    std::string cleanup = std::string("rm -rf ") + home;
    if (system(cleanup.c_str()) != 0) {
    }
    if (sent == 0 || cpu_before < 0 || cpu_after < 0)
        return run;
    run.per_byte = static_cast<double>(written) / static_cast<double>(sent);
    run.cpu_share = static_cast<double>(cpu_after - cpu_before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    run.ok = true;
    return run;
}

void print_spread(const char *what, std::vector<double> values, const char *unit, double scale)
{
    std::sort(values.begin(), values.end());
    printf("%s: min %.2f%s median %.2f%s max %.2f%s\n", what, values.front() * scale, unit,
           values[values.size() / 2] * scale, unit, values.back() * scale, unit);
}

// ANSI art as BBS screens are drawn: rows of CP437 blocks and shades in colours that
// change every few cells (full SGRs, resets, bright and blink), cursor moves that skip
// over cells and jump to a place. The seed is fixed so every run streams the same bytes.
std::string ansi_art(size_t size)
{
    static const unsigned char kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, ' '};
    std::mt19937 random(31);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string art = "\x1b[0m\x1b[2J\x1b[H";
    while (art.size() < size) {
        for (int column = 0; column < 79;) {
            int pick = below(10);
            if (pick < 4) {
                art += "\x1b[" + std::to_string(30 + below(8)) + "m";
            } else if (pick < 6) {
                art += "\x1b[" + std::string(below(2) != 0 ? "1;" : "0;") + std::to_string(30 + below(8)) + ";" +
                       std::to_string(40 + below(8)) + "m";
            } else if (pick == 6) {
                art += "\x1b[0m";
            } else if (pick == 7 && column < 70) {
                int skip = 1 + below(6);
                art += "\x1b[" + std::to_string(skip) + "C";
                column += skip;
                continue;
            }
            int run = 1 + below(6);
            for (int k = 0; k < run && column < 79; ++k, ++column)
                art += static_cast<char>(kBlocks[below(static_cast<int>(sizeof kBlocks))]);
        }
        art += "\r\n";
        if (below(8) == 0)
            art += "\x1b[" + std::to_string(1 + below(24)) + ";" + std::to_string(1 + below(60)) + "H";
    }
    return art;
}

bool measure(const char *what, const char *goal, const std::string &stream)
{
    std::vector<double> per_byte;
    std::vector<double> cpu;
    for (int r = 0; r < kRuns; ++r) {
        Run run = one_run(KESTROVA_BINARY, stream);
        if (!run.ok) {
            fprintf(stderr, "screen_stream_bench: %s, run %d failed\n", what, r + 1);
            return false;
        }
        per_byte.push_back(run.per_byte);
        cpu.push_back(run.cpu_share);
    }
    printf("Streaming %s at 100 KiB/s to an 80x25 pseudo-terminal, %d runs\n", what, kRuns);
    std::string label = std::string("  bytes to the terminal per byte received (goal <= ") + goal + ")";
    print_spread(label.c_str(), per_byte, "", 1.0);
    print_spread("  Kestrova's share of a core", cpu, " %", 100.0);
    return true;
}

}  // namespace

int main()
{
    std::string text;
    for (int i = 0; text.size() < kChunk * kChunks; ++i)
        text += "line " + std::to_string(i) + " of streaming text to the screen, the quick brown fox jumps\r\n";
    if (!measure("text", "1.5", text))
        return 1;
    if (!measure("ANSI art", "1.9", ansi_art(kChunk * kChunks)))
        return 1;
    return 0;
}
