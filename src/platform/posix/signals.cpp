#include "platform/signals.h"

#include "platform/posix/signal_wake.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t ending = 0;
bool installed = false;
int wake_pipe[2] = {-1, -1};

void wake()
{
    int saved = errno;
    if (wake_pipe[1] >= 0) {
        char byte = 1;
        // A full pipe already wakes the wait; nothing to do when this write fails.
        ssize_t put = write(wake_pipe[1], &byte, 1);
        (void)put;
    }
    errno = saved;
}

void on_resize(int)
{
    resized = 1;
    wake();
}

void on_end(int)
{
    ending = 1;
    wake();
}

void install(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Writes and reads resume; poll() still returns early, so waits see the flag soon.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

void platform_signals_install()
{
    if (installed)
        return;
    installed = true;
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    install(SIGWINCH, on_resize);
    install(SIGHUP, on_end);
    install(SIGTERM, on_end);
}

int platform_signal_take_resize()
{
    if (!resized)
        return 0;
    resized = 0;
    return 1;
}

int platform_signal_end_requested()
{
    return ending ? 1 : 0;
}

void platform_signals_reset()
{
    resized = 0;
    ending = 0;
}

int signal_wake_fd()
{
    return wake_pipe[0];
}

void signal_wake_drain()
{
    char bytes[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
    }
}
