#include "platform/net.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kCancelCheckMs = 100;

struct DialShared {
    std::mutex lock;
    bool cancelled = false;
    NetDialState state = NetDialState::pending;
    int fd = -1;
    std::string why;
};

bool is_cancelled(DialShared &shared)
{
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.cancelled;
}

void finish(DialShared &shared, NetDialState state, int fd, std::string why)
{
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.cancelled) {
        if (fd >= 0)
            close(fd);
        return;
    }
    shared.state = state;
    shared.fd = fd;
    shared.why = std::move(why);
}

// 0 when connected, else the error; -1 when the dial was cancelled meanwhile.
int connect_one(DialShared &shared, const addrinfo *a, int *out)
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
        if (is_cancelled(shared)) {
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

void dial_main(std::shared_ptr<DialShared> shared, std::string host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host.c_str(), service, &hints, &list);
    if (rc != 0) {
        finish(*shared, NetDialState::unresolved, -1,
               "cannot find " + host + ": " + (rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc)));
        return;
    }
    int last = ECONNREFUSED;
    for (const addrinfo *a = list; a != nullptr; a = a->ai_next) {
        int fd = -1;
        int err = connect_one(*shared, a, &fd);
        if (err == 0) {
            freeaddrinfo(list);
            finish(*shared, NetDialState::connected, fd, "");
            return;
        }
        if (err < 0) {
            freeaddrinfo(list);
            return;
        }
        last = err;
    }
    freeaddrinfo(list);
    if (last == ECONNREFUSED)
        finish(*shared, NetDialState::refused, -1, "connection refused");
    else if (last == ETIMEDOUT)
        finish(*shared, NetDialState::timed_out, -1, "no answer (timed out)");
    else
        finish(*shared, NetDialState::failed, -1, std::string("cannot connect: ") + strerror(last));
}

}  // namespace

struct NetDial {
    std::shared_ptr<DialShared> shared;
};

NetDial *net_dial_start(const char *host, int port)
{
    auto *dial = new NetDial{std::make_shared<DialShared>()};
    try {
        std::thread(dial_main, dial->shared, std::string(host), port).detach();
    } catch (const std::system_error &) {
        dial->shared->state = NetDialState::failed;
        dial->shared->why = "cannot start connecting";
    }
    return dial;
}

NetDialState net_dial_poll(NetDial *dial, int *fd, char *why, size_t size)
{
    std::lock_guard<std::mutex> hold(dial->shared->lock);
    *fd = dial->shared->fd;
    dial->shared->fd = -1;
    if (size > 0)
        snprintf(why, size, "%s", dial->shared->why.c_str());
    return dial->shared->state;
}

void net_dial_end(NetDial *dial)
{
    if (dial == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(dial->shared->lock);
        dial->shared->cancelled = true;
        if (dial->shared->fd >= 0)
            close(dial->shared->fd);
        dial->shared->fd = -1;
    }
    delete dial;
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

int net_write(int fd, const unsigned char *data, int n, uint32_t timeout_ms)
{
    int done = 0;
    int waited = 0;
    while (done < n) {
        ssize_t put = send(fd, data + done, static_cast<size_t>(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (static_cast<uint32_t>(waited) >= timeout_ms)
            return -1;
        pollfd p{fd, POLLOUT, 0};
        int slice = 50;
        poll(&p, 1, slice);
        waited += slice;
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
