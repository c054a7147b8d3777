#include "test_terminal.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

const std::string kMarker = "\x1b_end-of-output\x1b\\";

int descriptor(HANDLE h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

bool write_all(HANDLE h, const std::string &bytes)
{
    DWORD put = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
}

}  // namespace

struct TestTerminal::Impl {
    HANDLE keys_read = nullptr, keys_write = nullptr;
    HANDLE screen_read = nullptr, screen_write = nullptr;
    std::thread reader;
    std::mutex lock;
    std::string collected;
};

TestTerminal::TestTerminal() : impl_(std::make_unique<Impl>())
{
    if (!CreatePipe(&impl_->keys_read, &impl_->keys_write, nullptr, 0) ||
        !CreatePipe(&impl_->screen_read, &impl_->screen_write, nullptr, 1 << 20))
        throw std::runtime_error("CreatePipe failed");
    // Ends when the pipe's writing end is closed.
    impl_->reader = std::thread([impl = impl_.get()] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(impl->screen_read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard<std::mutex> guard(impl->lock);
            impl->collected.append(buffer, got);
        }
    });
}

TestTerminal::~TestTerminal()
{
    CloseHandle(impl_->screen_write);
    impl_->reader.join();
    CloseHandle(impl_->screen_read);
    CloseHandle(impl_->keys_write);
    CloseHandle(impl_->keys_read);
}

int TestTerminal::in() const
{
    return descriptor(impl_->keys_read);
}

int TestTerminal::out() const
{
    return descriptor(impl_->screen_write);
}

void TestTerminal::type(const std::string &bytes)
{
    if (!write_all(impl_->keys_write, bytes))
        throw std::runtime_error("typing failed");
}

std::string TestTerminal::take_output()
{
    if (!write_all(impl_->screen_write, kMarker))
        throw std::runtime_error("marker write failed");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            size_t at = impl_->collected.find(kMarker);
            if (at != std::string::npos) {
                std::string out = impl_->collected.substr(0, at);
                impl_->collected.erase(0, at + kMarker.size());
                return out;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the console's output never arrived");
}
