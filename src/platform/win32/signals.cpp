#include "platform/signals.h"

#include <atomic>

#include "platform/win32/console_events.h"

namespace {

std::atomic<int> resized{0};
std::atomic<int> ending{0};
bool installed = false;

// Runs on a thread of its own. Windows ends the process once the handler returns from a
// close, log-off or shut-down: the pause lets the main loop end the program as Alt-X does.
BOOL WINAPI on_control(DWORD kind)
{
    ending = 1;
    SetEvent(win32_end_event());
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT)
        Sleep(3000);
    return TRUE;
}

}  // namespace

HANDLE win32_end_event()
{
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void win32_note_resize()
{
    resized = 1;
}

void platform_signals_install()
{
    if (installed)
        return;
    installed = true;
    SetConsoleCtrlHandler(on_control, TRUE);
}

int platform_signal_take_resize()
{
    // No signal tells of a window resized on Windows: it is looked at whenever one is asked for.
    if (win32_console_window_changed())
        resized = 1;
    return resized.exchange(0);
}

int platform_signal_end_requested()
{
    return ending ? 1 : 0;
}

void platform_signals_reset()
{
    resized = 0;
    ending = 0;
    ResetEvent(win32_end_event());
}

bool win32_resize_noted()
{
    return resized != 0;
}
