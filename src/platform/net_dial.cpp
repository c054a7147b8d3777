// The dial of net.h: the attempt runs on a thread of its own, detached, so an abandoned dial
// never holds up its caller; what the attempt finds waits in a shared record for the poll.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/net.h"
#include "platform/net_connect.h"

namespace {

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

void dial_main(std::shared_ptr<DialShared> shared, std::string host, int port)
{
    NetConnectOutcome outcome = net_connect(host, port, [&shared] { return is_cancelled(*shared); });
    std::lock_guard<std::mutex> hold(shared->lock);
    if (shared->cancelled || outcome.state == NetDialState::pending) {
        net_close(outcome.fd);
        return;
    }
    shared->state = outcome.state;
    shared->fd = outcome.fd;
    shared->why = std::move(outcome.why);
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
        net_close(dial->shared->fd);
        dial->shared->fd = -1;
    }
    delete dial;
}
