// A COM port joined to the near end's by tests/win32/line_host.py, as by a null-modem
// cable: the far end is that second port, opened through the platform layer.
#include "far_line.h"

#include <stdexcept>

#include "line_host_client.h"
#include "platform/clock.h"
#include "platform/serial.h"

struct FarLine::Impl {
    int fd = -1;
};

FarLine::FarLine() : impl_(std::make_unique<Impl>())
{
    std::string answer = line_host_ask("PAIR");
    if (answer != "OK")
        throw std::runtime_error("no line: " + answer);
    SerialOpenResult opened = serial_open(line_host_far_device().c_str());
    if (opened.fd < 0)
        throw std::runtime_error("the far end would not open: error " + std::to_string(opened.error_code));
    impl_->fd = opened.fd;
}

FarLine::~FarLine()
{
    close();
}

const std::string &FarLine::device() const
{
    return line_host_near_device();
}

bool FarLine::send(const std::string &bytes)
{
    return impl_->fd >= 0 && line_port_send(impl_->fd, bytes);
}

std::string FarLine::receive_some(int timeout_ms)
{
    return impl_->fd >= 0 ? line_port_receive(impl_->fd, timeout_ms) : std::string();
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
    std::string answer = line_host_ask("SPEED");
    return answer.empty() || answer[0] < '0' || answer[0] > '9' ? -1 : std::stol(answer);
}

void FarLine::close()
{
    if (impl_->fd < 0)
        return;
    serial_close(impl_->fd);
    impl_->fd = -1;
    line_host_ask("HANGUP");
}
