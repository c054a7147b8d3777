#include "run_program.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

[[noreturn]] void exec_child(const std::string &binary, const std::vector<std::string> &args,
                             const std::vector<std::string> &env, const std::string &cwd)
{
    for (const std::string &e : env) {
        size_t eq = e.find('=');
        std::string name = e.substr(0, eq);
        if (eq + 1 == e.size())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

// Reads every descriptor until all are at their end or ten seconds have passed; the
// child is sent SIGTERM once the first source shows end_when_shown.
void collect(std::vector<std::pair<int, std::string *>> sources, pid_t child = -1, const std::string &end_when_shown = "")
{
    std::string *watched = sources.empty() ? nullptr : sources[0].second;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sources.empty() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (auto &s : sources)
            fds.push_back(pollfd{s.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sources[i].second->append(buf, static_cast<size_t>(n));
                if (!ended && child > 0 && !end_when_shown.empty() && watched->find(end_when_shown) != std::string::npos) {
                    kill(child, SIGTERM);
                    ended = true;
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                sources.erase(sources.begin() + static_cast<long>(i));
            }
        }
    }
    for (auto &s : sources)
        close(s.first);
}

int wait_exit(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

ProgramResult run_program(const std::string &binary, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, bool on_terminal, const std::string &cwd,
                          const std::string &end_when_shown)
{
    ProgramResult result;
    if (on_terminal) {
        int master = -1;
        struct winsize size {25, 80, 0, 0};
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0)
            exec_child(binary, args, env, cwd);
        if (pid < 0)
            return result;
        collect({{master, &result.out}}, pid, end_when_shown);
        result.exit_code = wait_exit(pid);
        return result;
    }
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_child(binary, args, env, cwd);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    collect({{out_pipe[0], &result.out}, {err_pipe[0], &result.err}});
    result.exit_code = wait_exit(pid);
    return result;
}

std::string shell_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}
