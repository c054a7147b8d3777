// ssh_call.h for a build without libssh: every SSH call fails at once with the reason.
#include "port/ssh_call.h"

#include <cstdio>

#include "platform/net.h"

struct SshCall {
    int socket;
};

SshCall *ssh_call_begin(int fd, const NetAddress &, const char *, const char *, int, int)
{
    return new SshCall{fd};
}

SshStep ssh_call_step(SshCall *, const SshPrompts &, char *why, size_t size)
{
    snprintf(why, size, "this build of Kestrova has no SSH");
    return SshStep::failed;
}

int ssh_call_run(SshCall *, int *)
{
    return 0;
}

void ssh_call_set_window(SshCall *, int, int) {}

void ssh_call_end(SshCall *call)
{
    if (call == nullptr)
        return;
    net_close(call->socket);
    delete call;
}
