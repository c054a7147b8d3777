/*
 * Runs a child program whose first output line names a terminal device, keeps that name, and ends
 * the child on request; a separate helper opens such a device raw. The device path is valid after
 * a successful start.
 */
#include "vmodem_process.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

bool VmodemProcess::start(const std::string &binary, const std::vector<std::string> &args,
                          const std::vector<std::string> &env)
{
    ChildOptions options;
    options.path = binary;
    options.argv.push_back(binary);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = env;
    options.out = ChildStream::pipe;
    if (!child_.start(options))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string line;
    // The line may arrive in pieces, so reads are appended until a newline; the 100 ms poll lets
    // the deadline be checked while the child is silent.
    while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
        pollfd p{child_.out(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        ssize_t n = read(child_.out(), buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    // Closed before the line is judged, so neither outcome keeps the pipe; after a failure the
    // child is left for stop.
    child_.close_streams();
    size_t nl = line.find('\n');
    if (nl == std::string::npos)
        return false;
    device_ = line.substr(0, nl);
    return true;
}

int VmodemProcess::stop()
{
    if (!child_.started())
        return -1;
    return child_.stop(5000);
}

int open_raw_device(const std::string &path)
{
    // O_NOCTTY keeps the device from becoming the caller's controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios mode{};
    if (tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
    }
    return fd;
}
