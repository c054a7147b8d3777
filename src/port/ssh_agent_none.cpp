// ssh_agent.h for a libssh without agent support: the agent is never tried.
#include "port/ssh_agent.h"

bool ssh_agent_usable()
{
    return false;
}

int ssh_agent_login(ssh_session)
{
    return SSH_AUTH_DENIED;
}
