// Network calls are not part of the Windows build yet: every dial ends at once with the
// reason, so the dialer shows it and moves on as for an address that cannot be reached.
#include "platform/net.h"

#include <cstdio>

struct NetDial {
    int unused;
};

NetDial *net_dial_start(const char *, int)
{
    return new NetDial{0};
}

NetDialState net_dial_poll(NetDial *, int *fd, char *why, size_t size)
{
    if (fd != nullptr)
        *fd = -1;
    if (why != nullptr && size > 0)
        snprintf(why, size, "network calls are not available in the Windows build");
    return NetDialState::failed;
}

void net_dial_end(NetDial *dial)
{
    delete dial;
}

int net_read(int, unsigned char *, int, int *error_code)
{
    if (error_code != nullptr)
        *error_code = 0;
    return -1;
}

int net_write(int, const unsigned char *, int, uint32_t)
{
    return -1;
}

void net_close(int)
{
}

int net_socket_pair(int fds[2])
{
    fds[0] = fds[1] = -1;
    return 0;
}
