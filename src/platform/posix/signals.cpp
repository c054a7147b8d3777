#include "platform/signals.h"

#include <signal.h>

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t ending = 0;
bool installed = false;

void on_resize(int)
{
    resized = 1;
}

void on_end(int)
{
    ending = 1;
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
