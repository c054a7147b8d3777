#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

int platform_run_child(const char *const *argv, int in_fd, int out_fd)
{
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
        return -1;
    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;

    // As system() does: the keys that raise signals are meant for the child.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int {}, old_quit {};
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGINT, &dfl, nullptr);
        sigaction(SIGQUIT, &dfl, nullptr);
        sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (in_fd >= 0 && in_fd != 0)
            dup2(in_fd, 0);
        if (out_fd >= 0 && out_fd != 1)
            dup2(out_fd, 1);
        if (out_fd >= 0 && out_fd != 2)
            dup2(out_fd, 2);
        execvp(argv[0], const_cast<char *const *>(argv));
        int why = errno;
        ssize_t ignored = write(report[1], &why, sizeof why);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int result = -1;
    if (pid > 0) {
        int why = 0;
        ssize_t n;
        do {
            n = read(report[0], &why, sizeof why);
        } while (n < 0 && errno == EINTR);
        bool started = n == 0;
        int status = 0;
        pid_t done;
        do {
            done = waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (started && done == pid) {
            if (WIFEXITED(status))
                result = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result = 128 + WTERMSIG(status);
        }
    }
    close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

int platform_process_exists(long pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return 0;
    if (kill(static_cast<pid_t>(pid), 0) == 0)
        return 1;
    return errno == EPERM ? 1 : 0;  // another user's process is still a process
}
