#include "modem/line_watch.h"

#include <cstdio>

#include "config/session.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "port/serial_port.h"

namespace {

constexpr uint32_t kReopenEveryMs = 1000;
uint32_t last_try = 0;

void notice(const ConnectionEvents &events, const char *text)
{
    if (events.line_notice != nullptr)
        events.line_notice(text);
}

}  // namespace

void line_watch(const ConnectionEvents &events)
{
    char name[160];
    char text[200];
    if (port_check_gone()) {
        port_describe(port_lost_number(), name, sizeof name);
        connection_change(0, session.baud, events);
        snprintf(text, sizeof text, "%s was disconnected", name);
        notice(events, text);
        last_try = platform_tick_ms();
        if (!settings.reconnect)
            port_forget_lost();
        return;
    }
    if (port_lost_number() == 0)
        return;
    if (!settings.reconnect) {
        port_forget_lost();
        return;
    }
    uint32_t now = platform_tick_ms();
    if (now - last_try < kReopenEveryMs)
        return;
    last_try = now;
    int number = port_lost_number();
    if (!port_reopen_lost())
        return;
    port_describe(number, name, sizeof name);
    snprintf(text, sizeof text, "%s is back", name);
    if (events.status_changed != nullptr)
        events.status_changed();
    notice(events, text);
}

int line_watch_ms_to_try()
{
    if (port_lost_number() == 0 || !settings.reconnect)
        return -1;
    uint32_t passed = platform_tick_ms() - last_try;
    return passed >= kReopenEveryMs ? 0 : static_cast<int>(kReopenEveryMs - passed);
}

void line_watch_reset()
{
    last_try = 0;
}
