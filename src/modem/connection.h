// Connection tracking: the modem's result lines, the carrier-detect line and hang-up.
// The state itself (online, since when, the response line) is `connection`.
#pragma once

#include "modem/connection_state.h"

// What connection tracking needs from above, given at each call: the screens it makes
// redraw or show, and where the modem status lines are read.
struct ConnectionEvents {
    // What the status line shows changed (online or not, the line settings); may be null.
    void (*status_changed)();
    // The notice while the modem hangs up: shown (true), then taken away (false); may be null.
    void (*hangup_notice)(bool shown);
    // The modem status lines (0x80 CD, 0x40 RI, 0x20 DSR, 0x10 CTS) or -1; null reads the port.
    int (*read_status)();
    // A short notice about the line itself ("COM1 (/dev/ttyUSB0) was disconnected"); may be null.
    void (*line_notice)(const char *text);
};

// Feeds received bytes to the response-line collector: a connect line while offline
// brings the connection up, "NO CARRIER" while online ends it.
void modem_watch(const unsigned char *bytes, int n, const ConnectionEvents &events);

// The speed named in a connect line, or `baud` when it names none.
long connect_speed_parse(const char *line);

// Records a connect (with its speed) or a disconnect: usage-log line, autobaud, alarm,
// status line. A connect while online or a disconnect while offline changes nothing.
void connection_change(int connected, long speed, const ConnectionEvents &events);

// Looks at carrier detect at most every 250 ms.
void carrier_watch(const ConnectionEvents &events);

// Hangs up by DTR and/or the `mhang` string; 0 when no port is open, else 1.
int modem_hangup(const ConnectionEvents &events);

// The modem status lines through events.read_status, else from the port.
int modem_status_read(const ConnectionEvents &events);
