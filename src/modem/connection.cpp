#include "modem/connection.h"

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/usage_log.h"
#include "platform/clock.h"
#include "port/network_line.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"

namespace {

constexpr uint32_t kCarrierPollMs = 250;
constexpr int kCarrierDetect = 0x80;

bool autobaud_speed(long speed)
{
    for (long s : kLineSpeeds)
        if (s == speed)
            return true;
    return false;
}

void connect_up(long speed)
{
    ConnectionState &cs = connection;
    cs.online = 1;
    cs.online_since = platform_tick_ms();
    const char *gap = cs.entry_name[0] != '\0' ? " " : "";
    if (port_line_kind() != LineKind::serial) {
        // A network call has no speed to log or adapt to: its address says what it is.
        usage_log_write(usage_file(settings), "Connected %s%s(%s)", cs.entry_name, gap, netline_address_text());
        // Its carrier is the connection, up now: its end is a drop even when the call is
        // over before the watch looks (a transfer started at once keeps the main loop away).
        cs.last_carrier = 1;
        cs.carrier_seen = true;
    } else {
        usage_log_write(usage_file(settings), "Connected %s%s(%ld bps)", cs.entry_name, gap, speed);
    }
    if (port_line_kind() == LineKind::serial && settings.autobaud && speed != session.baud && autobaud_speed(speed)) {
        session.baud = static_cast<int32_t>(speed);
        port_set_line(session.baud, session.parity, session.data, session.stop);
    }
    if (settings.alarm)
        beep();
}

void connect_down()
{
    ConnectionState &cs = connection;
    uint32_t online_ms = platform_tick_ms() - cs.online_since;
    char duration[24];
    duration_text(duration, static_cast<long>(online_ms / 1000));
    usage_log_write(usage_file(settings), "Disconnected %s, online %s", cs.entry_name, duration);
    cs.online = 0;
    cs.carrier_seen = false;
    cs.entry_name[0] = '\0';
    cs.entry_index = -1;
    cs.entry_script_due = false;
    // A network call stood in for the serial port; with the call over the port comes back.
    port_end_network();
}

}  // namespace

int modem_status_read(const ConnectionEvents &events)
{
    return events.read_status != nullptr ? events.read_status() : port_modem_status();
}

void connection_change(int connected, long speed, const ConnectionEvents &events)
{
    if (connected && !connection.online)
        connect_up(speed);
    else if (!connected && connection.online)
        connect_down();
    if (events.status_changed != nullptr)
        events.status_changed();
}

void carrier_watch(const ConnectionEvents &events)
{
    ConnectionState &cs = connection;
    uint32_t now = platform_tick_ms();
    if (now - cs.last_carrier_poll < kCarrierPollMs)
        return;
    cs.last_carrier_poll = now;
    int status = modem_status_read(events);
    if (status < 0)
        return;
    int cd = (status & kCarrierDetect) != 0 ? 1 : 0;
    // A network call's end gives the port back: what came before it is shown first.
    if (!cd && cs.online && port_line_kind() != LineKind::serial && port_rx_count() > 0)
        return;
    if (cs.last_carrier != -1 && cd != cs.last_carrier) {
        if (cd && !cs.online) {
            connection_change(1, session.baud, events);
        } else if (!cd && cs.online && cs.carrier_seen) {
            if (port_line_kind() != LineKind::serial) {
                // The far side may have closed inside a sequence: the notice is shown whole.
                term_parser_ground();
                term_show_text("\r\nNO CARRIER\r\n");
            }
            connection_change(0, session.baud, events);
        }
    }
    if (cd && cs.online)
        cs.carrier_seen = true;
    cs.last_carrier = cd;
}
