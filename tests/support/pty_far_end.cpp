#include "pty_far_end.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "waits.h"

PtyFarEnd::PtyFarEnd()
{
    int slave = -1;
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
        close(slave);  // the program opens it by name; its closing then shows as a hang-up
        // Only the test holds the far end: a tmux or a program it starts keeps no copy, so
        // closing it is the line going away.
        fcntl(master, F_SETFD, FD_CLOEXEC);
    }
}

PtyFarEnd::~PtyFarEnd()
{
    if (master >= 0)
        close(master);
}

struct termios PtyFarEnd::settings() const
{
    struct termios t {};
    tcgetattr(master, &t);
    return t;
}

bool PtyFarEnd::hung_up() const
{
    struct pollfd p {master, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

bool PtyFarEnd::device_open() const
{
    struct pollfd p {master, 0, 0};
    return poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP);
}

std::string PtyFarEnd::lock_name() const
{
    return "LCK..pts_" + std::string(name).substr(9);
}

std::string PtyFarEnd::read_until(const std::string &want, int ms) const
{
    return ::read_until(
        master, [&](const std::string &got) { return got.find(want) != std::string::npos; }, ms, AtHangUp::wait);
}

std::string PtyFarEnd::read_for(int ms) const
{
    return ::read_for(master, ms, AtHangUp::wait);
}
