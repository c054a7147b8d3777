#include "config/session.h"

#include <cstring>

#include "config/setting_table.h"

Session session;

namespace {

int32_t built_in(const char *key)
{
    const SettingDesc *d = setting_find(key);
    return d != nullptr ? d->default_number : 0;
}

}  // namespace

void session_from_settings()
{
    session.baud = settings.baud;
    session.parity = settings.parity;
    session.data = settings.data;
    session.stop = settings.stop;
    session.terminal = settings.terminal;
    session.echo = settings.echo;
    session.addlf = settings.addlf;
    session.astriph = settings.astriph;
    session.destbs = settings.destbs;
    session.swapbs = settings.swapbs;
    session.charset = settings.charset;
    session.defproto = settings.defproto;
}

void session_reset()
{
    session.baud = built_in("baud");
    session.parity = static_cast<char>(built_in("parity"));
    session.data = built_in("data");
    session.stop = built_in("stop");
    session.terminal = built_in("terminal");
    session.echo = built_in("echo");
    session.addlf = built_in("addlf");
    session.astriph = built_in("astriph");
    session.destbs = built_in("destbs");
    session.swapbs = built_in("swapbs");
    session.charset = built_in("charset");
    session.defproto = built_in("defproto");
}

void session_take_setting(const char *key)
{
    struct Field {
        const char *key;
        int32_t *to;
        const int32_t *from;
    };
    const Field fields[] = {
        {"baud", &session.baud, &settings.baud},         {"data", &session.data, &settings.data},
        {"stop", &session.stop, &settings.stop},         {"terminal", &session.terminal, &settings.terminal},
        {"echo", &session.echo, &settings.echo},         {"addlf", &session.addlf, &settings.addlf},
        {"astriph", &session.astriph, &settings.astriph}, {"destbs", &session.destbs, &settings.destbs},
        {"swapbs", &session.swapbs, &settings.swapbs},   {"defproto", &session.defproto, &settings.defproto},
        {"charset", &session.charset, &settings.charset},
    };
    if (strcmp(key, "parity") == 0) {
        session.parity = settings.parity;
        return;
    }
    for (const Field &f : fields) {
        if (strcmp(key, f.key) == 0) {
            *f.to = *f.from;
            return;
        }
    }
}
