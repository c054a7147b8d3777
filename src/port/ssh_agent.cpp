/*
 * Takes a non-empty SSH_AUTH_SOCK as an agent and logs in as the session's user.
 */
#include "port/ssh_agent.h"

#include "platform/process_env.h"

bool ssh_agent_usable()
{
    char sock[8];
    return platform_getenv("SSH_AUTH_SOCK", sock, sizeof sock) && sock[0] != '\0';
}

int ssh_agent_login(ssh_session session)
{
    return ssh_userauth_agent(session, nullptr);
}
