#include "platform/terminal.h"

#include "platform/posix/signal_wake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct SavedModes {
    bool valid = false;
    int fd = -1;
    struct termios modes {};
};

SavedModes saved;

}  // namespace

int platform_terminal_is_tty(int fd)
{
    return fd >= 0 && isatty(fd) ? 1 : 0;
}

int platform_terminal_raw_enter(int fd)
{
    struct termios modes {};
    if (fd < 0 || tcgetattr(fd, &modes) != 0)
        return 0;
    if (!saved.valid) {
        saved.valid = true;
        saved.fd = fd;
        saved.modes = modes;
    }
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    modes.c_cflag |= CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSAFLUSH, &modes) == 0 ? 1 : 0;
}

void platform_terminal_raw_leave()
{
    if (saved.valid)
        tcsetattr(saved.fd, TCSAFLUSH, &saved.modes);
}

void platform_terminal_raw_forget()
{
    saved = SavedModes{};
}

int platform_terminal_unicode()
{
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *name : names) {
        const char *value = getenv(name);
        if (value == nullptr || value[0] == '\0')
            continue;
        // "en_US.UTF-8", "C.utf8": the character set follows the dot, before any modifier
        // ("UTF-8" alone names only the set).
        const char *dot = strchr(value, '.');
        const char *set_start = dot != nullptr ? dot + 1 : value;
        std::string set(set_start, strcspn(set_start, "@"));
        for (char &c : set)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return set == "utf-8" || set == "utf8" ? 1 : 0;
    }
    return 0;
}

int platform_terminal_write(int fd, const void *data, size_t size, CharCells)
{
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd out {fd, POLLOUT, 0};
            if (poll(&out, 1, 1000) > 0)
                continue;
        }
        return done > 0 ? static_cast<int>(done) : -1;
    }
    return static_cast<int>(done);
}

int platform_terminal_read(int fd, void *buffer, size_t size)
{
    if (fd < 0)
        return -1;
    struct pollfd in {fd, POLLIN, 0};
    int ready = poll(&in, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    if ((in.revents & POLLIN) == 0)
        return -1;  // hang-up or error without data
    ssize_t n = read(fd, buffer, size);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return -1;
}

void platform_terminal_discard_input(int fd)
{
    if (fd >= 0)
        tcflush(fd, TCIFLUSH);
}

int platform_terminal_size(int fd, int *columns, int *rows)
{
    struct winsize size {};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return 0;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return 1;
}

int platform_terminal_wait(int in_fd, int extra_fd, int timeout_ms)
{
    struct pollfd set[3] = {{in_fd, POLLIN, 0}, {extra_fd, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    int ready = poll(set, 3, timeout_ms < 0 ? -1 : timeout_ms);
    if (ready <= 0)
        return kTerminalWaitTimeout;  // time-out, a signal, or a failed wait
    if (set[2].revents != 0) {
        signal_wake_drain();
        return kTerminalWaitTimeout;  // the caller looks at its signal flags
    }
    if (in_fd >= 0 && set[0].revents != 0)
        return kTerminalWaitInput;
    if (extra_fd >= 0 && (set[1].revents & POLLIN))
        return kTerminalWaitExtra;
    return kTerminalWaitTimeout;
}
