#include "dialdir_fixture.h"

#include <cstdio>
#include <vector>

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

std::vector<std::string> entry_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind("entry=", 0) == 0)
            lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// The 15th field of an "entry=" line.
std::string password_field(const std::string &line)
{
    size_t p = 0;
    for (int bars = 0; bars < 14; ++bars)
        p = line.find('|', p) + 1;
    return line.substr(p, line.find('|', p) - p);
}
