#include "tmux_session.h"

#include "child_process.h"

#include <fstream>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

// Runs tmux and returns its output once it has exited. The server it may start keeps the
// output pipe open, so the end of the pipe cannot be what we wait for.
std::string run_tmux(const std::vector<std::string> &args, int &exit_code)
{
    exit_code = -1;
    ChildOptions options;
    options.path = tmux_binary();
    options.argv = {"tmux"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {"TMUX="};
    options.in = ChildStream::null;
    options.out = ChildStream::pipe;
    options.err = ChildStream::null;
    ChildProcess child;
    if (!child.start(options))
        return "";
    std::string text;
    bool exited = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{child.out(), POLLIN, 0};
        int ready = poll(&p, 1, exited ? 0 : 20);
        if (ready > 0) {
            char buf[4096];
            ssize_t n = read(child.out(), buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<size_t>(n));
                continue;
            }
            break;
        }
        if (exited)
            break;
        if (!child.running()) {
            exited = true;
            exit_code = child.wait();
        } else if (std::chrono::steady_clock::now() > deadline) {
            child.wait(0);
            exited = true;
        }
    }
    child.close_streams();
    if (!exited)
        exit_code = child.wait();
    return text;
}

// Whether a process of the group still runs; zombies do not count, since the machine's
// first process may take its time to reap the orphans of a tmux server.
bool group_alive(int group)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = read_file(entry.path().string() + "/stat");
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

}  // namespace

std::string tmux_binary()
{
    const char *path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

TmuxSession::TmuxSession()
{
    socket_ = dir_.file("tmux.sock");
    // No status line, so the window is the program's 80x25 screen; the pane stays after
    // the program ends so its last screen and exit status can still be read.
    write_file(dir_.file("tmux.conf"),
               "set -g status off\nset -g remain-on-exit on\nset -g default-size 80x25\n"
               "set -g escape-time 0\n");
}

TmuxSession::~TmuxSession()
{
    if (!started_)
        return;
    int pid = std::atoi(tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}).c_str());
    tmux({"kill-server"});
    // The pane's processes (a session of their own) get SIGHUP from the server's end;
    // they must be gone before their files are.
    for (int i = 0; pid > 1 && i < 300 && group_alive(pid); ++i)
        usleep(10000);
    if (pid > 1 && group_alive(pid))
        kill(-pid, SIGKILL);
}

std::string TmuxSession::tmux(const std::vector<std::string> &args, int *exit_code)
{
    std::vector<std::string> all = {"-S", socket_, "-f", dir_.file("tmux.conf")};
    all.insert(all.end(), args.begin(), args.end());
    int code = -1;
    std::string out = run_tmux(all, code);
    if (exit_code != nullptr)
        *exit_code = code;
    return out;
}

bool TmuxSession::start(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &cwd)
{
    if (tmux_binary().empty() || argv.empty())
        return false;
    std::vector<std::string> args = {"new-session", "-d", "-s", "t", "-x", std::to_string(start_columns_),
                                     "-y", std::to_string(start_rows_)};
    if (!cwd.empty()) {
        args.push_back("-c");
        args.push_back(cwd);
    }
    // A UTF-8 terminal, as most are; a test may name another locale in env.
    args.insert(args.end(), {"-e", "TERM=xterm-256color", "-e", "LC_ALL=C.UTF-8", "-e", "STATUS_FILE=" + dir_.file("status")});
    for (const std::string &e : env) {
        args.push_back("-e");
        args.push_back(e);
    }
    // tmux 3.3 does not always learn a dead pane's exit status, so a shell in between
    // writes it down; "$@" keeps the program's arguments out of any shell text.
    args.insert(args.end(), {"--", "/bin/sh", "-c", "\"$@\"; s=$?; echo $s >\"$STATUS_FILE\"; exit $s", "sh"});
    args.insert(args.end(), argv.begin(), argv.end());
    int code = -1;
    tmux(args, &code);
    started_ = true;
    return code == 0;
}

bool TmuxSession::type(const std::string &text)
{
    int code = -1;
    tmux({"send-keys", "-t", "t", "-l", "--", text}, &code);
    return code == 0;
}

bool TmuxSession::key(const std::string &name)
{
    int code = -1;
    tmux({"send-keys", "-t", "t", name}, &code);
    return code == 0;
}

bool TmuxSession::paste(const std::string &text)
{
    std::string file = dir_.file("paste");
    write_file(file, text);
    int code = -1;
    tmux({"load-buffer", "-b", "paste", file}, &code);
    if (code != 0)
        return false;
    tmux({"paste-buffer", "-p", "-r", "-d", "-b", "paste", "-t", "t"}, &code);
    return code == 0;
}

bool TmuxSession::resize(int columns, int rows)
{
    int code = -1;
    tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)}, &code);
    return code == 0;
}

std::string TmuxSession::display(const std::string &format)
{
    std::string value = tmux({"display-message", "-p", "-t", "t", format});
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

long TmuxSession::innermost_pid()
{
    std::string shell = display("#{pane_pid}");
    long pid = shell.empty() ? -1 : std::atol(shell.c_str());
    for (int depth = 0; pid > 0 && depth < 16; ++depth) {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        long child = 0;
        if (!(children >> child) || child <= 0)
            break;
        pid = child;
    }
    return pid;
}

std::string TmuxSession::screen(bool with_colours)
{
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (with_colours)
        args.push_back("-e");
    return tmux(args);
}

bool TmuxSession::wait_for(const std::string &text, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (screen().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool TmuxSession::program_ended()
{
    return path_exists(dir_.file("status"));
}

int TmuxSession::exit_status()
{
    if (!program_ended())
        return -1;
    // The file may be a moment from complete.
    for (int i = 0; i < 100; ++i) {
        std::string s = read_file(dir_.file("status"));
        if (!s.empty() && s.back() == '\n')
            return std::atoi(s.c_str());
        usleep(10000);
    }
    return -1;
}

bool eventually(const std::function<bool()> &done, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (done())
            return true;
        usleep(50000);
    }
    return done();
}

std::string status_row(TmuxSession &w)
{
    std::string screen = w.screen();
    size_t at = screen.find(" Alt-Z for Help");
    return at == std::string::npos ? "" : screen.substr(at);
}

namespace {

// A line of the screen as its cells, one code point each.
std::u32string cells_of(const std::string &line)
{
    std::u32string cells;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t point = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < line.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(line[i + static_cast<size_t>(k)]) & 0x3F);
        cells.push_back(point);
        i += static_cast<size_t>(extra) + 1;
    }
    return cells;
}

}  // namespace

int frame_bottom_row(const std::string &screen, const std::string &text)
{
    constexpr char32_t kTopLeft = U'\u2552', kBottomLeft = U'\u2558';
    std::vector<std::u32string> rows;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        rows.push_back(cells_of(line));
    std::u32string wanted = cells_of(text);
    for (size_t row = 0; row < rows.size(); ++row) {
        size_t column = rows[row].find(wanted);
        if (column == std::u32string::npos)
            continue;
        for (size_t top = row + 1; top-- > 0;) {
            size_t corner = rows[top].rfind(kTopLeft, column);
            if (corner == std::u32string::npos)
                continue;
            for (size_t below = top + 1; below < rows.size(); ++below)
                if (corner < rows[below].size() && rows[below][corner] == kBottomLeft)
                    return static_cast<int>(below);
            return -1;
        }
        return -1;
    }
    return -1;
}
