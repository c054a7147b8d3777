#include "platform/terminal.h"

#include <cstring>
#include <string>

#include "platform/win32/console_events.h"
#include "platform/win32/console_frame.h"
#include "platform/win32/key_events.h"
#include "platform/win32/text.h"

namespace {

struct SavedModes {
    bool valid = false;
    HANDLE input = INVALID_HANDLE_VALUE;
    DWORD mode = 0;
};

SavedModes saved;
std::string typed;  // key bytes made from input records and not yet read
ConsoleFrame frame;

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// Input that is not a console (a pipe: redirected input, the tests' scripts) is read
// as bytes, as on POSIX. Bytes waiting in the pipe, or -1 once its writer has gone.
long pipe_waiting(HANDLE input)
{
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
        return -1;
    return static_cast<long>(available);
}

// Turns waiting input records into key bytes until `wanted` bytes are ready; the records
// beyond that stay in the console's input buffer, so input the keyboard has no room for yet
// waits there. False when the console is gone.
bool gather_input(HANDLE input, size_t wanted)
{
    if (!is_console(input)) {
        long available = pipe_waiting(input);
        if (available < 0)
            return false;
        if (available == 0)
            return true;
        char bytes[256];
        DWORD got = 0;
        size_t take = wanted < sizeof bytes ? wanted : sizeof bytes;
        if (static_cast<size_t>(available) < take)
            take = static_cast<size_t>(available);
        if (!ReadFile(input, bytes, static_cast<DWORD>(take), &got, nullptr))
            return false;
        typed.append(bytes, got);
        return true;
    }
    while (typed.size() < wanted) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(input, &waiting))
            return false;
        if (waiting == 0)
            return true;
        // A record makes at most a few bytes, most of them one or none.
        size_t room = wanted - typed.size();
        DWORD take = waiting < 64 ? waiting : 64;
        if (take > room)
            take = static_cast<DWORD>(room);
        INPUT_RECORD records[64];
        DWORD got = 0;
        if (!ReadConsoleInputW(input, records, take, &got))
            return false;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType == KEY_EVENT)
                typed += key_event_bytes(records[i].Event.KeyEvent);
            else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT)
                win32_note_resize();
        }
    }
    return true;
}

}  // namespace

bool win32_console_window_changed()
{
    return console_frame_follow_window(frame);
}

int platform_terminal_is_tty(int fd)
{
    return fd >= 0 && is_console(win32_handle(fd)) ? 1 : 0;
}

int platform_terminal_raw_enter(int fd)
{
    HANDLE input = win32_handle(fd);
    DWORD mode = 0;
    if (fd < 0 || !GetConsoleMode(input, &mode))
        return 0;
    if (!saved.valid) {
        saved.valid = true;
        saved.input = input;
        saved.mode = mode;
    }
    // No line editing, no echo, and no processed input, so Ctrl-C arrives as the key 3.
    return SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS) ? 1 : 0;
}

void platform_terminal_raw_leave()
{
    if (saved.valid)
        SetConsoleMode(saved.input, saved.mode);
}

void platform_terminal_raw_forget()
{
    saved = SavedModes{};
    typed.clear();
}

int platform_terminal_unicode()
{
    return 1;
}

int platform_terminal_write(int fd, const void *data, size_t size, CharCells char_cells)
{
    HANDLE out = win32_handle(fd);
    if (fd < 0 || out == INVALID_HANDLE_VALUE)
        return -1;
    if (!is_console(out)) {
        DWORD put = 0;
        return WriteFile(out, data, static_cast<DWORD>(size), &put, nullptr) ? static_cast<int>(put) : -1;
    }
    frame.output = out;
    console_frame_write(frame, static_cast<const unsigned char *>(data), size, char_cells);
    return static_cast<int>(size);
}

int platform_terminal_read(int fd, void *buffer, size_t size)
{
    HANDLE input = win32_handle(fd);
    if (fd < 0 || input == INVALID_HANDLE_VALUE)
        return -1;
    if (typed.empty() && !gather_input(input, size))
        return -1;
    size_t n = typed.size() < size ? typed.size() : size;
    memcpy(buffer, typed.data(), n);
    typed.erase(0, n);
    return static_cast<int>(n);
}

void platform_terminal_discard_input(int fd)
{
    typed.clear();
    if (fd >= 0)
        FlushConsoleInputBuffer(win32_handle(fd));
}

int platform_terminal_size(int fd, int *columns, int *rows)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    HANDLE out = frame.active != nullptr ? frame.active : win32_handle(fd);
    if (fd < 0 || !GetConsoleScreenBufferInfo(out, &info))
        return 0;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return *columns > 0 && *rows > 0 ? 1 : 0;
}

int platform_terminal_wait(int in_fd, int extra_fd, int timeout_ms)
{
    if (in_fd >= 0 && !typed.empty())
        return kTerminalWaitInput;
    HANDLE handles[3];
    int kinds[3];
    DWORD count = 0;
    // An anonymous pipe cannot be waited for: it is looked at every few milliseconds.
    bool piped = in_fd >= 0 && !is_console(win32_handle(in_fd));
    if (in_fd >= 0 && !piped) {
        handles[count] = win32_handle(in_fd);
        kinds[count++] = kTerminalWaitInput;
    }
    if (extra_fd >= 0) {
        handles[count] = win32_handle(extra_fd);
        kinds[count++] = kTerminalWaitExtra;
    }
    // A request to end wakes the wait, as a signal does on POSIX.
    handles[count] = win32_end_event();
    kinds[count++] = kTerminalWaitTimeout;
    uint64_t deadline = win32_now_ms() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        DWORD left = INFINITE;
        if (timeout_ms >= 0) {
            uint64_t now = win32_now_ms();
            left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        }
        if (piped) {
            if (pipe_waiting(win32_handle(in_fd)) != 0)
                return kTerminalWaitInput;
            if (left > 5)
                left = 5;
        }
        // A resized window sends nothing to wait for, and Wine does not signal the console
        // for its size record: both are looked at every quarter second.
        bool console_shown = frame.active != nullptr && in_fd >= 0 && !piped;
        if (console_shown) {
            if (console_frame_follow_window(frame))
                win32_note_resize();
            if (!gather_input(handles[0], 1) || !typed.empty())
                return kTerminalWaitInput;
            if (win32_resize_noted())
                return kTerminalWaitTimeout;
            if (left > 250)
                left = 250;
        }
        DWORD result = WaitForMultipleObjects(count, handles, FALSE, left);
        if (result == WAIT_TIMEOUT && (piped || console_shown) && (timeout_ms < 0 || win32_now_ms() < deadline))
            continue;
        if (result >= WAIT_OBJECT_0 + count)
            return kTerminalWaitTimeout;
        int kind = kinds[result - WAIT_OBJECT_0];
        if (kind != kTerminalWaitInput)
            return kind;
        // The console's handle is signalled by focus and mouse records too: only keys count.
        if (!gather_input(handles[0], 1) || !typed.empty())
            return kTerminalWaitInput;
        if (win32_resize_noted())
            return kTerminalWaitTimeout;
    }
}
