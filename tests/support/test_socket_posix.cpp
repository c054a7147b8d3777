/*
 * Does the loopback socket calls with POSIX sockets. Accepting and receiving first wait in poll()
 * through wait_for(), while connecting and sending do not block.
 */
#include "test_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

bool wait_for(int fd, short what, int timeout_ms)
{
    pollfd p{fd, what, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

int tsock_listen(int backlog, int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port; getsockname() below reads the choice back into
    // addr.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

int tsock_accept(int listener, int timeout_ms)
{
    if (!wait_for(listener, POLLIN, timeout_ms))
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int tsock_connect_begin(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = loopback(port);
    // The result is dropped because a non-blocking connect normally reports EINPROGRESS; a refusal
    // shows up in later calls on the socket.
    connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    return fd;
}

int tsock_send(int fd, const char *data, size_t n)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test.
    ssize_t put = send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put >= 0)
        return static_cast<int>(put);
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

int tsock_recv(int fd, char *dest, size_t max, int timeout_ms)
{
    if (!wait_for(fd, POLLIN, timeout_ms))
        return 0;
    ssize_t got = recv(fd, dest, max, 0);
    // An orderly close makes recv return 0, which becomes -1 here because 0 already means that
    // nothing came in time.
    return got > 0 ? static_cast<int>(got) : -1;
}

void tsock_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int tsock_free_port()
{
    int port = 0;
    // The listener is closed again before the port is returned, so the port is free but not
    // reserved.
    int fd = tsock_listen(1, &port);
    tsock_close(fd);
    return fd >= 0 ? port : 0;
}
