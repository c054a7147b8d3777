/*
 * Opens, advances and ends the far side of a call. connection_start drops any earlier call and
 * then picks by target kind: a program on a pseudo-terminal is connected at once, a TCP address is
 * tried without blocking. For TCP the caller waits until fd is writable and calls
 * connection_progress, which reports the connection or moves on to the next address. Failures pass
 * through fail_with, which releases everything by connection_close.
 */
#include "connection.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"
#include "pty_device.h"

namespace {

// Callers build text before this runs, so a strerror(errno) in it still describes the failed call
// and not the clean-up.
DialState fail_with(Connection &c, Result r, Result &result, std::string &why, const std::string &text)
{
    connection_close(c);
    result = r;
    why = text;
    return DialState::failed;
}

// Tries the next address; connecting while one is under way.
DialState connect_next(Connection &c, Result &result, std::string &why, int last_error)
{
    // An address leaves the list before it is tried, so none is tried twice. Each string is the
    // raw sockaddr, its size the address length.
    while (!c.addresses.empty()) {
        std::string packed = c.addresses.front();
        c.addresses.erase(c.addresses.begin());
        const sockaddr *addr = reinterpret_cast<const sockaddr *>(packed.data());
        int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        // An immediate success is reported as connecting too; the socket is then writable at once
        // and connection_progress finishes the job.
        if (connect(fd, addr, static_cast<socklen_t>(packed.size())) == 0 || errno == EINPROGRESS) {
            c.fd = fd;
            return DialState::connecting;
        }
        last_error = errno;
        close(fd);
    }
    // Only the last address's error picks the result: a timeout followed by a refusal is BUSY.
    if (last_error == ECONNREFUSED)
        return fail_with(c, Result::busy, result, why, "connection refused");
    if (last_error == ENETUNREACH || last_error == ENETDOWN)
        return fail_with(c, Result::no_dialtone, result, why, std::string("no network: ") + std::strerror(last_error));
    if (last_error == ETIMEDOUT)
        return fail_with(c, Result::no_answer, result, why, "timed out");
    return fail_with(c, Result::no_carrier, result, why, std::string("cannot connect: ") + std::strerror(last_error));
}

DialState start_tcp(Connection &c, Result &result, std::string &why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // The name lookup blocks until it is answered; only the connect is asynchronous.
    int rc = getaddrinfo(c.target.host.c_str(), c.target.port.c_str(), &hints, &list);
    if (rc != 0)
        return fail_with(c, Result::no_dialtone, result, why, std::string("cannot resolve ") + c.target.host + ": " + gai_strerror(rc));
    for (addrinfo *a = list; a != nullptr; a = a->ai_next)
        c.addresses.emplace_back(reinterpret_cast<const char *>(a->ai_addr), a->ai_addrlen);
    freeaddrinfo(list);
    // ECONNREFUSED counts only if the list is empty, as each failed try replaces it.
    return connect_next(c, result, why, ECONNREFUSED);
}

DialState start_exec(Connection &c, const std::string &log_path, Result &result, std::string &why)
{
    int slave = -1;
    int master = pty_pair_open(slave);
    if (master < 0)
        return fail_with(c, Result::no_dialtone, result, why, std::string("no pseudo-terminal: ") + std::strerror(errno));
    pid_t pid = fork();
    if (pid < 0) {
        close(master);
        close(slave);
        return fail_with(c, Result::no_dialtone, result, why, std::string("cannot fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // The new session makes the child leader of its own process group, which connection_close
        // signals as -child, and lets it take the slave as controlling terminal.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        // The program's complaints must not reach the line: they go to the log or nowhere.
        int err = log_path.empty() ? open("/dev/null", O_WRONLY) : open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (err >= 0)
            dup2(err, 2);
        // Keeps the modem's own sockets and terminals from staying open in the program.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        // Ignored signals stay ignored across exec, so the defaults are put back.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            sigaction(sig, &dfl, nullptr);
        // Comes after the log is opened, so a relative log path still counts from the modem's
        // directory.
        if (!c.target.workdir.empty() && chdir(c.target.workdir.c_str()) != 0)
            _exit(126);
        // Only the phone book's own text becomes shell text; nothing from the line does.
        execl("/bin/sh", "sh", "-c", c.target.command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // With the parent's copy gone, the master can see the end once the program's side closes.
    close(slave);
    c.fd = master;
    c.child = pid;
    return DialState::connected;
}

}  // namespace

// deadline_ms is only stored; the caller has to compare it with the clock.
DialState connection_start(Connection &c, const Target &target, const std::string &log_path, uint64_t deadline_ms,
                           Result &result, std::string &why)
{
    connection_close(c);
    c.target = target;
    c.deadline_ms = deadline_ms;
    switch (target.kind) {
    case TargetKind::busy:
        return fail_with(c, Result::busy, result, why, "the phone book says busy");
    case TargetKind::no_dialtone:
        return fail_with(c, Result::no_dialtone, result, why, "the phone book says no dial tone");
    case TargetKind::no_answer:
        return DialState::connecting;  // rings until the carrier wait runs out
    case TargetKind::exec:
        return start_exec(c, log_path, result, why);
    case TargetKind::tcp:
    case TargetKind::telnet:
        return start_tcp(c, result, why);
    }
    return fail_with(c, Result::error, result, why, "unknown target");
}

DialState connection_progress(Connection &c, Result &result, std::string &why)
{
    // A no_answer target has no socket and goes on ringing.
    if (c.fd < 0)
        return DialState::connecting;
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR gives the outcome of the connect, but it is also 0 while that is still under way,
    // hence the wait for writability.
    if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err == 0) {
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.addresses.clear();
        return DialState::connected;
    }
    // fd must be -1 before connect_next, or a failure there would close the same number again.
    close(c.fd);
    c.fd = -1;
    return connect_next(c, result, why, err);
}

// Can be called again without effect, since fd and child are set to -1.
void connection_close(Connection &c)
{
    if (c.fd >= 0)
        close(c.fd);
    c.fd = -1;
    c.addresses.clear();
    if (c.child > 0) {
        kill(-c.child, SIGHUP);
        int status = 0;
        bool gone = false;
        // Up to 50 waits of 10 ms, so the caller may block for about half a second before SIGKILL.
        for (int i = 0; i < 50 && !gone; ++i) {
            if (waitpid(c.child, &status, WNOHANG) == c.child)
                gone = true;
            else
                usleep(10000);
        }
        if (!gone) {
            kill(-c.child, SIGKILL);
            waitpid(c.child, &status, 0);
        }
        vm_log("local program %d ended", static_cast<int>(c.child));
    }
    c.child = -1;
}
