/*
 * Does the loopback socket calls with Winsock, passing each SOCKET around as an int.
 * tsock_listen() and tsock_connect_begin() call started() first, and the other calls work on
 * sockets that came from them. Accepting and receiving first wait in select() through readable().
 */
#include "test_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

bool started()
{
    // The static makes WSAStartup run once; later calls reuse its result.
    static const bool ok = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    return addr;
}

bool readable(SOCKET s, int timeout_ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // timeval takes seconds and microseconds, so 1500 ms becomes 1 and 500000.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}

SOCKET of(int fd)
{
    return static_cast<SOCKET>(fd);
}

}  // namespace

int tsock_listen(int backlog, int *port)
{
    if (!started())
        return -1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = loopback(0);
    int len = sizeof addr;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(s, backlog) != 0 || getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return static_cast<int>(s);
}

int tsock_accept(int listener, int timeout_ms)
{
    if (!readable(of(listener), timeout_ms))
        return -1;
    SOCKET s = accept(of(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int tsock_connect_begin(int port)
{
    if (!started())
        return -1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    u_long on = 1;
    // Non-blocking mode must be set before connect, which would otherwise wait for the answer.
    ioctlsocket(s, FIONBIO, &on);
    sockaddr_in addr = loopback(port);
    connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    return static_cast<int>(s);
}

int tsock_send(int fd, const char *data, size_t n)
{
    u_long on = 1;
    // Winsock has no per-call flag like MSG_DONTWAIT, so the socket itself turns non-blocking and
    // stays so; tsock_recv() still waits, in select().
    ioctlsocket(of(fd), FIONBIO, &on);
    int put = send(of(fd), data, static_cast<int>(n), 0);
    if (put >= 0)
        return put;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

int tsock_recv(int fd, char *dest, size_t max, int timeout_ms)
{
    if (!readable(of(fd), timeout_ms))
        return 0;
    // A closed connection also counts as readable: recv then gives 0, which becomes -1 because 0
    // already means a timeout.
    int got = recv(of(fd), dest, static_cast<int>(max), 0);
    return got > 0 ? got : -1;
}

void tsock_close(int fd)
{
    if (fd >= 0)
        closesocket(of(fd));
}

int tsock_free_port()
{
    int port = 0;
    int fd = tsock_listen(1, &port);
    tsock_close(fd);
    return fd >= 0 ? port : 0;
}
