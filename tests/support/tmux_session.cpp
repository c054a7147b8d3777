#include "tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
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
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(null_fd, 2);
        unsetenv("TMUX");
        std::string binary = tmux_binary();
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("tmux"));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    bool exited = pid < 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int ready = poll(&p, 1, exited ? 0 : 20);
        if (ready > 0) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<size_t>(n));
                continue;
            }
            break;
        }
        if (exited)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            exited = true;
        }
    }
    close(out[0]);
    if (!exited) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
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
    std::vector<std::string> args = {"new-session", "-d", "-s", "t", "-x", "80", "-y", "25"};
    if (!cwd.empty()) {
        args.push_back("-c");
        args.push_back(cwd);
    }
    args.insert(args.end(), {"-e", "TERM=xterm-256color", "-e", "STATUS_FILE=" + dir_.file("status")});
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
