#include "signals.h"

#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <unistd.h>

namespace {

int stop_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_seen = 0;

void on_stop(int)
{
    stop_seen = 1;
    char c = 1;
    ssize_t ignored = write(stop_pipe[1], &c, 1);
    (void)ignored;
}

}  // namespace

bool signals_install()
{
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    // A far side that vanished must show up as a write error, not kill the modem.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int signals_fd()
{
    return stop_pipe[0];
}

bool signals_stop_requested()
{
    return stop_seen != 0;
}
