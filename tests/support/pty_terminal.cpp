/*
 * Gives a test a pseudo-terminal whose slave side the console uses while a thread collects what
 * arrives at the master. The test types through the master and takes the output up to a marker it
 * writes behind it. lock_ guards collected_ and stop_, which the two threads share.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// Has no newline, so the terminal's output processing passes it unchanged and the search can match
// it byte for byte.
const std::string kMarker = "\x1b_end-of-output\x1b\\";

}  // namespace

PtyTerminal::PtyTerminal(int columns, int rows)
{
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty failed");
    reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (stop_)
                    return;
            }
            struct pollfd in {master_, POLLIN, 0};
            // The short timeout bounds how long the destructor waits for the thread to see stop_.
            if (poll(&in, 1, 20) <= 0)
                continue;
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            std::lock_guard<std::mutex> guard(lock_);
            collected_.append(buffer, static_cast<size_t>(n));
        }
    });
}

PtyTerminal::~PtyTerminal()
{
    {
        // The lock must be released before the join, since the reader needs it to see stop_.
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    reader_.join();
    close(slave_);
    close(master_);
}

void PtyTerminal::resize(int columns, int rows)
{
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // Setting the size on the master changes it for the slave too.
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::type(const std::string &bytes)
{
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("typing failed");
}

// The marker follows the console's earlier writes through the same slave, so once it arrives they
// have all arrived.
std::string PtyTerminal::take_output()
{
    if (write(slave_, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size()))
        throw std::runtime_error("marker write failed");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            size_t at = collected_.find(kMarker);
            if (at != std::string::npos) {
                std::string out = collected_.substr(0, at);
                // Removes output and marker together; anything behind the marker is kept for the
                // next call.
                collected_.erase(0, at + kMarker.size());
                return out;
            }
        }
        // Sleeps with the lock released, so the reader can append meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the console's output never arrived");
}
