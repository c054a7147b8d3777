#include "child_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

// The environment the child gets: this process's, changed by the "NAME=value" entries.
std::vector<std::string> environment_with(const std::vector<std::string> &changes)
{
    std::vector<std::string> result;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string name(*e, strcspn(*e, "="));
        bool changed = false;
        for (const std::string &c : changes)
            changed = changed || c.compare(0, name.size() + 1, name + "=") == 0;
        if (!changed)
            result.push_back(*e);
    }
    for (const std::string &c : changes)
        if (c.find('=') + 1 < c.size())
            result.push_back(c);
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Only what is safe after a fork from here on.
void connect(ChildStream how, int target, const int *pipe_ends, bool read_end)
{
    if (how == ChildStream::null) {
        int fd = open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        if (fd >= 0)
            dup2(fd, target);
    } else if (how == ChildStream::pipe) {
        dup2(read_end ? pipe_ends[0] : pipe_ends[1], target);
    }
}

bool make_pipe(ChildStream how, int *ends)
{
    return how != ChildStream::pipe || pipe2(ends, O_CLOEXEC) == 0;
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (started() && !ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close_streams();
}

bool ChildProcess::start(const ChildOptions &options)
{
    std::vector<std::string> env = environment_with(options.env);
    std::vector<char *> envp = pointers(env);
    std::vector<std::string> args = options.argv;
    std::vector<char *> argv = pointers(args);
    const char *program = !options.path.empty() ? options.path.c_str() : args.empty() ? nullptr : args[0].c_str();
    bool search = options.path.empty();

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (options.on_terminal) {
        struct winsize size {25, 80, 0, 0};
        pid_ = forkpty(&out_, nullptr, nullptr, &size);
    } else {
        if (!make_pipe(options.in, in) || !make_pipe(options.out, out) || !make_pipe(options.err, err))
            return false;
        pid_ = fork();
    }
    if (pid_ == 0) {
        if (!options.on_terminal) {
            if (options.stdio_fd >= 0) {
                dup2(options.stdio_fd, 0);
                dup2(options.stdio_fd, 1);
            }
            connect(options.in, 0, in, true);
            connect(options.out, 1, out, false);
            connect(options.err, 2, err, false);
            if (!options.err_file.empty()) {
                int fd = open(options.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0)
                    dup2(fd, 2);
            }
        }
        if (options.close_others)
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        if (options.body)
            _exit(options.body());
        if (program != nullptr) {
            if (search)
                execvpe(program, argv.data(), envp.data());
            else
                execve(program, argv.data(), envp.data());
        }
        _exit(127);
    }
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    if (!options.on_terminal) {
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    if (pid_ < 0) {
        close_streams();
        return false;
    }
    ended_ = false;
    exit_code_ = -1;
    return true;
}

void ChildProcess::close_in()
{
    close_fd(in_);
}

void ChildProcess::close_streams()
{
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
}

void ChildProcess::reaped(int status)
{
    ended_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::running()
{
    if (!started() || ended_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        reaped(status);
    return !ended_;
}

int ChildProcess::wait(int timeout_ms)
{
    if (!started())
        return -1;
    if (ended_)
        return exit_code_;
    int status = 0;
    if (timeout_ms < 0) {
        if (waitpid(pid_, &status, 0) == pid_)
            reaped(status);
        return exit_code_;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            ended_ = true;
            exit_code_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_code_;
}

void ChildProcess::signal(int sig)
{
    if (started() && !ended_)
        ::kill(pid_, sig);
}

int ChildProcess::stop(int timeout_ms)
{
    signal(SIGTERM);
    return wait(timeout_ms);
}
