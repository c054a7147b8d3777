// The console the program has under Wine when it starts on a terminal (scripts/in-terminal):
// keys go in as key events, and the console draws into a screen buffer of the test's own.
// A console gives no bytes back, so take_output() refuses.
#include "test_terminal.h"

#include <windows.h>

#include <cstdint>
#include <stdexcept>

namespace {

int descriptor(HANDLE h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

}  // namespace

struct TestTerminal::Impl {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE screen = INVALID_HANDLE_VALUE;
};

TestTerminal::TestTerminal(int columns, int rows) : impl_(std::make_unique<Impl>())
{
    impl_->input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (impl_->input == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no console: run the test through scripts/in-terminal");
    impl_->screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (impl_->screen == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateConsoleScreenBuffer failed");
    SetConsoleScreenBufferSize(impl_->screen, COORD {static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    FlushConsoleInputBuffer(impl_->input);
}

TestTerminal::~TestTerminal()
{
    CloseHandle(impl_->screen);
    CloseHandle(impl_->input);
}

int TestTerminal::in() const
{
    return descriptor(impl_->input);
}

int TestTerminal::out() const
{
    return descriptor(impl_->screen);
}

void TestTerminal::type(const std::string &bytes)
{
    for (unsigned char c : bytes) {
        INPUT_RECORD record {};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = TRUE;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.uChar.UnicodeChar = c;
        DWORD put = 0;
        if (!WriteConsoleInputW(impl_->input, &record, 1, &put) || put != 1)
            throw std::runtime_error("typing failed");
    }
}

void TestTerminal::discard_output()
{
}

std::string TestTerminal::take_output()
{
    throw std::logic_error("a Windows console gives back no bytes: this test cannot run here");
}
