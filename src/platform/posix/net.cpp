#include "platform/net.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/net_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kCancelCheckMs = 100;
constexpr int kWriteSliceMs = 50;

// 0 when connected, else the error; -1 when the dial was cancelled meanwhile.
int connect_one(const std::function<bool()> &cancelled, const addrinfo *a, int *out)
{
    int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
        int err = errno;
        close(fd);
        return err;
    }
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        int ready = poll(&p, 1, kCancelCheckMs);
        if (cancelled()) {
            close(fd);
            return -1;
        }
        if (ready < 0 && errno != EINTR) {
            int err = errno;
            close(fd);
            return err;
        }
        if (ready > 0)
            break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        close(fd);
        return err;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    *out = fd;
    return 0;
}

}  // namespace

NetConnectOutcome net_connect(const std::string &host, int port, const std::function<bool()> &cancelled)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host.c_str(), service, &hints, &list);
    if (rc != 0)
        return {NetDialState::unresolved, -1,
                "cannot find " + host + ": " + (rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc))};
    int last = ECONNREFUSED;
    for (const addrinfo *a = list; a != nullptr; a = a->ai_next) {
        int fd = -1;
        int err = connect_one(cancelled, a, &fd);
        if (err == 0) {
            freeaddrinfo(list);
            return {NetDialState::connected, fd, ""};
        }
        if (err < 0) {
            freeaddrinfo(list);
            return {NetDialState::pending, -1, ""};
        }
        last = err;
    }
    freeaddrinfo(list);
    if (last == ECONNREFUSED)
        return {NetDialState::refused, -1, "connection refused"};
    if (last == ETIMEDOUT)
        return {NetDialState::timed_out, -1, "no answer (timed out)"};
    return {NetDialState::failed, -1, std::string("cannot connect: ") + strerror(last)};
}

int net_read(int fd, unsigned char *dest, int max, int *error_code)
{
    *error_code = 0;
    for (;;) {
        ssize_t got = recv(fd, dest, static_cast<size_t>(max), MSG_DONTWAIT);
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0)
            return -1;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        *error_code = errno;
        return -1;
    }
}

int net_write_some(int fd, const unsigned char *data, int n)
{
    for (;;) {
        ssize_t put = send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put >= 0)
            return static_cast<int>(put);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int net_wait_writable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, timeout_ms > 0 ? timeout_ms : 0) > 0 ? 1 : 0;
}

int net_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms)
{
    uint32_t start = platform_tick_ms();
    int done = 0;
    while (done < n) {
        int put = net_write_some(fd, data + done, n - done);
        if (put < 0)
            return -1;
        done += put;
        if (done == n)
            break;
        // A poll that returns at once (an error pending) must not stretch the time-out.
        uint32_t elapsed = platform_tick_ms() - start;
        if (elapsed >= timeout_ms)
            return -1;
        uint32_t left = timeout_ms - elapsed;
        net_wait_writable(fd, left < kWriteSliceMs ? static_cast<int>(left) : kWriteSliceMs);
    }
    return n;
}

void net_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int net_socket_pair(int fds[2])
{
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0 ? 1 : 0;
}
