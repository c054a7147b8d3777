// A child process for tests and benchmarks: a program (or a function) started with its
// standard streams as asked, waited for with a time limit, killed when left running.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

enum class ChildStream {
    inherit,  // this process's own
    null,     // /dev/null
    pipe,     // a pipe whose other end is in(), out() or err()
};

struct ChildOptions {
    // The program and its arguments; argv[0] is looked up in PATH unless path is given.
    std::vector<std::string> argv;
    std::string path;
    // Run in the forked child instead of a program; what it returns is the exit code.
    std::function<int()> body;
    // "NAME=value" added to (or replacing) this process's environment; "NAME=" removes NAME.
    std::vector<std::string> env;
    std::string cwd;  // exit code 126 when it cannot be entered
    ChildStream in = ChildStream::inherit;
    ChildStream out = ChildStream::inherit;
    ChildStream err = ChildStream::inherit;
    std::string err_file;  // when set: standard error written to this file (created 0600)
    int stdio_fd = -1;     // when at least 0: standard input and output both on it (a socket)
    // A new 80x25 pseudo-terminal as controlling terminal and every standard stream; its
    // master is terminal().
    bool on_terminal = false;
    bool close_others = false;  // descriptors from 3 up closed in the child
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Killed and reaped when still running; our pipe ends closed.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // false when it could not be forked (exec failures show as exit code 127).
    bool start(const ChildOptions &options);
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Our ends of its pipes (or the terminal's master), -1 when there is none.
    int in() const { return in_; }
    int out() const { return out_; }
    int err() const { return err_; }
    int terminal() const { return out_; }
    void close_in();
    // Our ends of every pipe (or the terminal) closed, as when a reader is done with them.
    void close_streams();

    // Whether it still runs (it is reaped once it has ended).
    bool running();
    // Its exit code, waiting at most timeout_ms (negative: no limit); past that it is
    // killed. -1 when it did not exit by itself with a code.
    int wait(int timeout_ms = -1);
    void signal(int sig);
    // SIGTERM, then SIGKILL after timeout_ms; the exit code as from wait.
    int stop(int timeout_ms);

private:
    void reaped(int status);

    pid_t pid_ = -1;
    bool ended_ = false;
    int exit_code_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
};
