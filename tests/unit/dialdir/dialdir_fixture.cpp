#include "dialdir_fixture.h"

#include <cstdio>

// The field as read (password_kept) is left out: the tests that need it look at it.
std::string describe(const DialEntry &e)
{
    char text[1024];
    snprintf(text, sizeof text,
             "name='%s' number='%s' baud=%ld parity=%c data=%d stop=%d terminal=%d protocol=%d echo=%d "
             "addlf=%d strip=%d destbs=%d bsdel=%d prefix=%d password='%s' lastcall='%s' calls=%d",
             e.name, e.number, static_cast<long>(e.baud), e.parity, e.data, e.stop, e.terminal, e.protocol, e.echo,
             e.addlf, e.strip, e.destbs, e.bsdel, e.prefix, e.password, e.lastcall, e.calls);
    return text;
}

void use_key_folder(const std::string &config_home)
{
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    platform_protection_reset();
}
