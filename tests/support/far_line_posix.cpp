// A pseudo-terminal: the far end is its master.
#include "far_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "far_side.h"

struct FarLine::Impl {
    int master = -1;
    int slave = -1;  // kept open, so the settings can be read while the port is closed
    std::string device;
};

FarLine::FarLine() : impl_(std::make_unique<Impl>())
{
    char name[128] = {};
    if (openpty(&impl_->master, &impl_->slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios t {};
    tcgetattr(impl_->master, &t);
    cfmakeraw(&t);
    tcsetattr(impl_->master, TCSANOW, &t);
    fcntl(impl_->master, F_SETFL, fcntl(impl_->master, F_GETFL) | O_NONBLOCK);
    impl_->device = name;
}

FarLine::~FarLine()
{
    close();
    ::close(impl_->slave);
}

const std::string &FarLine::device() const
{
    return impl_->device;
}

bool FarLine::send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(impl_->master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        struct pollfd out {impl_->master, POLLOUT, 0};
        if (n < 0 && errno != EAGAIN)
            return false;
        if (poll(&out, 1, 5000) <= 0)
            return false;
    }
    return true;
}

std::string FarLine::receive_some(int timeout_ms)
{
    struct pollfd in {impl_->master, POLLIN, 0};
    if (impl_->master < 0 || poll(&in, 1, timeout_ms) <= 0)
        return {};
    char chunk[4096];
    ssize_t n = read(impl_->master, chunk, sizeof chunk);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string();
}

std::string FarLine::receive(size_t n, int timeout_ms)
{
    std::string got;
    while (got.size() < n) {
        std::string more = receive_some(timeout_ms);
        if (more.empty())
            break;
        got += more;
    }
    return got;
}

long FarLine::speed() const
{
    return far_side_speed(impl_->slave);
}

void FarLine::close()
{
    if (impl_->master >= 0)
        ::close(impl_->master);
    impl_->master = -1;
}
