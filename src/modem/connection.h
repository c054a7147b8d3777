// Connection tracking: the modem's result lines, the carrier-detect line and hang-up.
// The state itself (online, since when, the response line) is `connection`.
#pragma once

#include "modem/connection_state.h"

// Feeds received bytes to the response-line collector: a connect line while offline
// brings the connection up, "NO CARRIER" while online ends it.
void modem_watch(const unsigned char *bytes, int n);

// The speed named in a connect line, or `baud` when it names none.
long connect_speed_parse(const char *line);

// Records a connect (with its speed) or a disconnect: usage-log line, autobaud, alarm,
// status line. A connect while online or a disconnect while offline changes nothing.
void connection_change(int connected, long speed);

// Looks at carrier detect at most every 250 ms.
void carrier_watch();

// Hangs up by DTR and/or the `mhang` string; 0 when no port is open, else 1.
int modem_hangup();

// Where the modem status lines are read from: port_modem_status unless a test gives its
// own reader (nullptr puts the port back).
void modem_set_status_reader(int (*reader)());
int modem_status_read();
