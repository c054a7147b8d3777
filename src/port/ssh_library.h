// What differs between the two libssh builds Kestrova links: the system's, and the static
// one cross-built for Windows on libgcrypt (scripts/build-libssh-win32), which has no agent
// support and whose crypto library would print its notices on the console.
#pragma once

#include <libssh/libssh.h>

// Before the first session.
void ssh_library_prepare();
// True when an agent is announced ($SSH_AUTH_SOCK) and this libssh can ask it.
bool ssh_agent_usable();
// As ssh_userauth_agent.
int ssh_agent_login(ssh_session session);
