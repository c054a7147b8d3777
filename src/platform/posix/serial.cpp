#include "platform/serial.h"

// termios2 (any speed through BOTHER) comes from the kernel's headers, which cannot be
// mixed with <termios.h>; everything here goes through ioctl instead.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

struct SpeedCode {
    long baud;
    tcflag_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The settings that a device must keep exactly for the change to count as accepted.
constexpr tcflag_t kCheckedCflags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kCheckedIflags = IXON | IXOFF | INPCK;

long long now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int set_modem_line(int fd, int line, int on)
{
    int bits = line;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 1 : 0;
}

tcflag_t size_flag(int data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// A driver may round an odd speed to what its clock can make; more than 3 % off is a refusal.
bool speed_close(speed_t got, long wanted)
{
    long diff = static_cast<long>(got) - wanted;
    if (diff < 0)
        diff = -diff;
    return diff * 100 <= wanted * 3;
}

}  // namespace

SerialOpenResult serial_open(const char *path)
{
    SerialOpenResult result{-1, SerialOpenFailure::none, 0};
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error_code = errno;
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            result.failure = SerialOpenFailure::missing;
            break;
        case EBUSY:
            result.failure = SerialOpenFailure::in_use;
            break;
        case EACCES:
        case EPERM:
            result.failure = SerialOpenFailure::denied;
            break;
        default:
            result.failure = SerialOpenFailure::other;
            break;
        }
        return result;
    }
    // The lock comes first: exclusive mode set on a device another program holds would
    // outlive our close and lock that program out of its next open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result.error_code = errno;
        result.failure = errno == EWOULDBLOCK ? SerialOpenFailure::in_use : SerialOpenFailure::other;
        close(fd);
        return result;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        // Not a terminal device at all.
        result.error_code = errno;
        result.failure = SerialOpenFailure::other;
        close(fd);
        return result;
    }
    result.fd = fd;
    return result;
}

void serial_close(int fd)
{
    if (fd < 0)
        return;
    ioctl(fd, TIOCNXCL);
    close(fd);
}

SerialApply serial_apply(int fd, const SerialConfig &config, int *error_code)
{
    struct termios2 before {};
    if (ioctl(fd, TCGETS2, &before) != 0) {
        *error_code = errno;
        return SerialApply::read_failed;
    }
    if (config.baud <= 0 || config.data_bits < 5 || config.data_bits > 8) {
        *error_code = EINVAL;
        return SerialApply::refused;
    }

    struct termios2 want = before;
    want.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR |
                                          IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF |
                                          IMAXBEL | INPCK);
    want.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    want.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG |
                                          IEXTEN | NOFLSH | TOSTOP);
    want.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR |
                                          CSTOPB | CRTSCTS);
    // CLOCAL: a dropped carrier must not hang the descriptor up; the modem layer watches it.
    want.c_cflag |= CREAD | CLOCAL | size_flag(config.data_bits);

    switch (config.parity) {
    case 'E': want.c_cflag |= PARENB; break;
    case 'O': want.c_cflag |= PARENB | PARODD; break;
    case 'M': want.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': want.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (want.c_cflag & PARENB)
        want.c_iflag |= INPCK;
    if (config.stop_bits == 2)
        want.c_cflag |= CSTOPB;
    if (config.ctsrts)
        want.c_cflag |= CRTSCTS;
    if (config.xonxoff)
        want.c_iflag |= IXON | IXOFF;
    want.c_cc[VSTART] = 0x11;
    want.c_cc[VSTOP] = 0x13;
    // Readable from the first byte on; the descriptor is non-blocking anyway.
    want.c_cc[VMIN] = 1;
    want.c_cc[VTIME] = 0;

    tcflag_t code = BOTHER;
    for (const SpeedCode &s : kSpeeds) {
        if (s.baud == config.baud)
            code = s.code;
    }
    want.c_cflag |= code;
    want.c_ospeed = static_cast<speed_t>(config.baud);
    want.c_ispeed = static_cast<speed_t>(config.baud);

    if (ioctl(fd, TCSETS2, &want) != 0) {
        *error_code = errno;
        ioctl(fd, TCSETS2, &before);
        return SerialApply::refused;
    }
    // The driver may take part of a change and quietly drop the rest.
    struct termios2 got {};
    if (ioctl(fd, TCGETS2, &got) != 0) {
        *error_code = errno;
        ioctl(fd, TCSETS2, &before);
        return SerialApply::refused;
    }
    if ((got.c_cflag & kCheckedCflags) != (want.c_cflag & kCheckedCflags) ||
        (got.c_iflag & kCheckedIflags) != (want.c_iflag & kCheckedIflags) ||
        !speed_close(got.c_ospeed, config.baud)) {
        *error_code = EINVAL;
        ioctl(fd, TCSETS2, &before);
        return SerialApply::refused;
    }
    *error_code = 0;
    return SerialApply::ok;
}

int serial_set_dtr(int fd, int on)
{
    return set_modem_line(fd, TIOCM_DTR, on);
}

int serial_set_rts(int fd, int on)
{
    return set_modem_line(fd, TIOCM_RTS, on);
}

int serial_set_break(int fd, int on)
{
    return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 1 : 0;
}

int serial_modem_status(int fd)
{
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return -1;
    int bits = 0;
    if (lines & TIOCM_CTS)
        bits |= kModemCts;
    if (lines & TIOCM_DSR)
        bits |= kModemDsr;
    if (lines & TIOCM_RI)
        bits |= kModemRing;
    if (lines & TIOCM_CD)
        bits |= kModemCarrier;
    return bits;
}

int serial_output_pending(int fd)
{
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0)
        return -1;
    return pending;
}

void serial_discard(int fd, int input, int output)
{
    if (input && output)
        ioctl(fd, TCFLSH, TCIOFLUSH);
    else if (input)
        ioctl(fd, TCFLSH, TCIFLUSH);
    else if (output)
        ioctl(fd, TCFLSH, TCOFLUSH);
}

int serial_read(int fd, unsigned char *dest, int max, int *error_code)
{
    for (;;) {
        ssize_t got = read(fd, dest, static_cast<size_t>(max));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0) {
            *error_code = 0;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        *error_code = errno;
        return -1;
    }
}

int serial_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    int done = 0;
    while (done < n) {
        ssize_t put = write(fd, data + done, static_cast<size_t>(n - done));
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        long long left = deadline - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd out {fd, POLLOUT, 0};
        int ready = poll(&out, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (out.revents & (POLLERR | POLLNVAL)))
            return -1;
    }
    return n;
}
