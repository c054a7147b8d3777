/*
 * Starts a server as a child process and returns once it can be used, or false when it exits early
 * or the time runs out. The telnet server picks its port and reports it through a file; other
 * programs are told theirs and are probed by connecting. Each start replaces the child object and
 * sets the port that port() returns.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "test_socket.h"

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address go into the structure in network byte order.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

}  // namespace

// The probe is a real connection: the server sees it open and close at once.
bool loopback_listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool LoopbackServer::start_telnet(const std::vector<std::string> &args, const std::string &workdir)
{
    std::string port_file = dir_.file("port");
    ChildOptions options;
    options.argv = {"python3", TELNET_SERVER_SCRIPT, "--port-file", port_file, "--log", dir_.file("server.log"),
                    "--workdir", workdir};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.in = ChildStream::null;
    options.out = ChildStream::null;
    options.err_file = dir_.file("server.err");
    child_ = std::make_unique<ChildProcess>();
    if (!child_->start(options))
        return false;
    for (int waited = 0; waited < 10000; waited += 20) {
        std::string text = read_file(port_file);
        if (!text.empty()) {
            // Text that is no number gives 0, which counts as a failed start.
            port_ = atoi(text.c_str());
            return port_ > 0;
        }
        // A server that died is noticed within a step of about 20 ms instead of after the full
        // wait.
        if (!child_->running())
            return false;
        usleep(20000);
    }
    return false;
}

// argv is a copy, so the caller's arguments keep their placeholder. With port 40123,
// "--port={port}" becomes "--port=40123"; one placeholder per argument is replaced.
bool LoopbackServer::start_on_free_port(std::vector<std::string> argv, int timeout_ms)
{
    int port = tsock_free_port();
    for (std::string &arg : argv) {
        size_t at = arg.find("{port}");
        if (at != std::string::npos)
            arg.replace(at, 6, std::to_string(port));
    }
    return start_on_port(argv, port, timeout_ms);
}

bool LoopbackServer::start_on_port(const std::vector<std::string> &argv, int port, int timeout_ms)
{
    port_ = port;
    ChildOptions options;
    options.argv = argv;
    options.in = ChildStream::null;
    options.out = ChildStream::null;
    options.err_file = dir_.file("server.err");
    child_ = std::make_unique<ChildProcess>();
    if (!child_->start(options))
        return false;
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (loopback_listening(port_))
            return true;
        if (!child_->running())
            return false;
        usleep(20000);
    }
    return false;
}
