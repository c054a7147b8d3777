// ssh_library.h for the system's libssh.
#include "port/ssh_library.h"

#include "platform/process_env.h"

void ssh_library_prepare() {}

bool ssh_agent_usable()
{
    char sock[8];
    return platform_getenv("SSH_AUTH_SOCK", sock, sizeof sock) && sock[0] != '\0';
}

int ssh_agent_login(ssh_session session)
{
    return ssh_userauth_agent(session, nullptr);
}
