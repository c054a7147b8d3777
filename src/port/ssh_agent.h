// Logging in through the user's ssh agent, where this build's libssh can reach one (the
// Windows build's cannot: it has no agent support).
#pragma once

#include <libssh/libssh.h>

// True when an agent is announced ($SSH_AUTH_SOCK) and can be asked.
bool ssh_agent_usable();
// As ssh_userauth_agent.
int ssh_agent_login(ssh_session session);
