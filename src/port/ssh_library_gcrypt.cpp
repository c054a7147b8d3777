// ssh_library.h for the libssh cross-built for Windows on libgcrypt: no agent, and
// libgcrypt's notices (its entropy gatherer's "run diskperf -y") kept off the console the
// screen is drawn on; its errors still go to standard error.
#include "port/ssh_library.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>

namespace {

void gcrypt_log(void *, int level, const char *format, va_list args)
{
    if (level >= GCRY_LOG_ERROR && level != GCRY_LOG_DEBUG)
        vfprintf(stderr, format, args);
}

}  // namespace

void ssh_library_prepare()
{
    gcry_set_log_handler(gcrypt_log, nullptr);
}

bool ssh_agent_usable()
{
    return false;
}

int ssh_agent_login(ssh_session)
{
    return SSH_AUTH_DENIED;
}
