#include "platform/net.h"

// winsock2.h must come before windows.h, which the other headers of this folder include.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/net_connect.h"
#include "platform/wait.h"
#include "platform/win32/net_wait.h"

namespace {

constexpr int kCancelCheckMs = 100;
constexpr int kWriteSliceMs = 50;

bool winsock_ready()
{
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

SOCKET socket_of(int fd)
{
    return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

// Every socket handed out, with the event its readiness is reported to once a wait with
// other handles needs one. A socket can be closed by another owner (libssh closes the one
// it was given), so entries whose socket has gone are dropped as new ones come.
struct Registered {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
};

std::vector<Registered> registered;
std::mutex registry_lock;

bool still_a_socket(SOCKET s)
{
    int type = 0;
    int len = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &len) == 0;
}

void forget(Registered &r)
{
    if (r.event != WSA_INVALID_EVENT)
        WSACloseEvent(r.event);
    r = Registered{};
}

// Makes the socket a descriptor of net.h: non-blocking, not inherited, known to the waits.
int adopt(SOCKET s)
{
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    std::lock_guard<std::mutex> hold(registry_lock);
    for (Registered &r : registered) {
        if (r.socket != INVALID_SOCKET && (r.socket == s || !still_a_socket(r.socket)))
            forget(r);
    }
    for (Registered &r : registered) {
        if (r.socket == INVALID_SOCKET) {
            r.socket = s;
            return static_cast<int>(s);
        }
    }
    registered.push_back(Registered{s, WSA_INVALID_EVENT});
    return static_cast<int>(s);
}

// The entry of a socket still open; an entry whose socket another owner closed is dropped
// here, since its number may be another handle's by now.
Registered *find(SOCKET s)
{
    for (Registered &r : registered) {
        if (r.socket != s || s == INVALID_SOCKET)
            continue;
        if (still_a_socket(s))
            return &r;
        forget(r);
        return nullptr;
    }
    return nullptr;
}

bool set_non_blocking(SOCKET s)
{
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// True when the socket can be read (or written) or has failed within timeout_ms.
bool wait_socket(SOCKET s, bool for_write, int timeout_ms)
{
    fd_set want;
    fd_set broken;
    FD_ZERO(&want);
    FD_ZERO(&broken);
    FD_SET(s, &want);
    FD_SET(s, &broken);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, for_write ? nullptr : &want, for_write ? &want : nullptr, &broken, &tv) > 0;
}

// 0 when connected, else the Winsock error; -1 when the dial was cancelled meanwhile.
int connect_one(const std::function<bool()> &cancelled, const addrinfo *a, SOCKET *out)
{
    SOCKET s = socket(a->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    if (!set_non_blocking(s)) {
        int err = WSAGetLastError();
        closesocket(s);
        return err;
    }
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        int err = WSAGetLastError();
        closesocket(s);
        return err;
    }
    // A failed connect shows as an exception, a made one as writable; in slices, so an
    // abandoned dial ends soon.
    for (;;) {
        bool ready = wait_socket(s, true, kCancelCheckMs);
        if (cancelled()) {
            closesocket(s);
            return -1;
        }
        if (ready)
            break;
    }
    int err = 0;
    int len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len) != 0)
        err = WSAGetLastError();
    if (err != 0) {
        closesocket(s);
        return err;
    }
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&one), sizeof one);
    *out = s;
    return 0;
}

}  // namespace

NetConnectOutcome net_connect(const std::string &host, int port, const std::function<bool()> &cancelled)
{
    if (!winsock_ready())
        return {NetDialState::failed, -1, "the network is not available (Winsock did not start)"};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host.c_str(), service, &hints, &list);
    if (rc != 0)
        return {NetDialState::unresolved, -1, "cannot find " + host + ": " + platform_error_text(rc)};
    int last = WSAECONNREFUSED;
    for (const addrinfo *a = list; a != nullptr; a = a->ai_next) {
        SOCKET s = INVALID_SOCKET;
        int err = connect_one(cancelled, a, &s);
        if (err == 0) {
            freeaddrinfo(list);
            return {NetDialState::connected, adopt(s), ""};
        }
        if (err < 0) {
            freeaddrinfo(list);
            return {NetDialState::pending, -1, ""};
        }
        last = err;
    }
    freeaddrinfo(list);
    if (last == WSAECONNREFUSED)
        return {NetDialState::refused, -1, "connection refused"};
    if (last == WSAETIMEDOUT)
        return {NetDialState::timed_out, -1, "no answer (timed out)"};
    return {NetDialState::failed, -1, "cannot connect: " + platform_error_text(last)};
}


bool win32_net_is_socket(int fd)
{
    std::lock_guard<std::mutex> hold(registry_lock);
    return find(socket_of(fd)) != nullptr;
}

int win32_net_wait_sockets(const int *fds, unsigned *events, int count, int timeout_ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    for (int i = 0; i < count; ++i) {
        events[i] = 0;
        FD_SET(socket_of(fds[i]), &readable);
    }
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int ready = select(0, &readable, nullptr, nullptr, timeout_ms < 0 ? nullptr : &tv);
    if (ready <= 0)
        return ready;
    ready = 0;
    for (int i = 0; i < count; ++i) {
        if (FD_ISSET(socket_of(fds[i]), &readable)) {
            events[i] = kWaitReadable;
            ++ready;
        }
    }
    return ready;
}

bool win32_net_wait_handle(int fd, bool *ready, HANDLE *event)
{
    SOCKET s = socket_of(fd);
    WSAEVENT found = WSA_INVALID_EVENT;
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        Registered *r = find(s);
        if (r == nullptr)
            return false;
        if (r->event == WSA_INVALID_EVENT) {
            WSAEVENT made = WSACreateEvent();
            if (made != WSA_INVALID_EVENT && WSAEventSelect(s, made, FD_READ | FD_CLOSE) != 0) {
                WSACloseEvent(made);
                made = WSA_INVALID_EVENT;
            }
            r->event = made;
        }
        found = r->event;
    }
    if (found == WSA_INVALID_EVENT) {
        *ready = true;  // the wait cannot watch it: the read that follows tells
        *event = nullptr;
        return true;
    }
    // The event is cleared first and the socket asked after: data that comes in between
    // is seen by the question, data after it sets the event again. The question is a
    // peeking recv, which also re-enables the next FD_READ.
    WSANETWORKEVENTS seen{};
    WSAEnumNetworkEvents(s, found, &seen);
    char byte = 0;
    int peeked = recv(s, &byte, 1, MSG_PEEK);
    *ready = peeked >= 0 || WSAGetLastError() != WSAEWOULDBLOCK || (seen.lNetworkEvents & FD_CLOSE) != 0;
    *event = found;
    return true;
}

int net_read(int fd, unsigned char *dest, int max, int *error_code)
{
    *error_code = 0;
    int got = recv(socket_of(fd), reinterpret_cast<char *>(dest), max, 0);
    if (got > 0)
        return got;
    if (got == 0)
        return -1;
    int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK)
        return 0;
    *error_code = err;
    return -1;
}

int net_write_some(int fd, const unsigned char *data, int n)
{
    int put = send(socket_of(fd), reinterpret_cast<const char *>(data), n, 0);
    if (put >= 0)
        return put;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

int net_wait_writable(int fd, int timeout_ms)
{
    return wait_socket(socket_of(fd), true, timeout_ms > 0 ? timeout_ms : 0) ? 1 : 0;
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
        // A select that returns at once (an error pending) must not stretch the time-out.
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
    SOCKET s = socket_of(fd);
    if (s == INVALID_SOCKET)
        return;
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        if (Registered *r = find(s))
            forget(*r);
    }
    closesocket(s);
}

// Windows has no socketpair: two ends of a connection over the loopback, the listener
// gone before either end is handed out, and the accepted end checked to be our own.
int net_socket_pair(int fds[2])
{
    fds[0] = fds[1] = -1;
    if (!winsock_ready())
        return 0;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    SOCKET near_end = INVALID_SOCKET;
    SOCKET far_end = INVALID_SOCKET;
    bool made = bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(listener, 1) == 0 &&
                getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    if (made) {
        near_end = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        made = near_end != INVALID_SOCKET && connect(near_end, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    if (made) {
        far_end = accept(listener, nullptr, nullptr);
        sockaddr_in mine{};
        sockaddr_in theirs{};
        int mine_len = sizeof mine;
        int theirs_len = sizeof theirs;
        made = far_end != INVALID_SOCKET &&
               getsockname(near_end, reinterpret_cast<sockaddr *>(&mine), &mine_len) == 0 &&
               getpeername(far_end, reinterpret_cast<sockaddr *>(&theirs), &theirs_len) == 0 &&
               mine.sin_port == theirs.sin_port && mine.sin_addr.s_addr == theirs.sin_addr.s_addr;
    }
    closesocket(listener);
    if (made) {
        BOOL one = TRUE;
        setsockopt(near_end, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
        setsockopt(far_end, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
        fds[0] = adopt(near_end);
        fds[1] = adopt(far_end);
        return 1;
    }
    if (near_end != INVALID_SOCKET)
        closesocket(near_end);
    if (far_end != INVALID_SOCKET)
        closesocket(far_end);
    return 0;
}
