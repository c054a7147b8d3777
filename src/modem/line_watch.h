// The line itself: a device that goes away (unplugged, its far side closed) ends the call
// as a dropped carrier does; with `reconnect` on it is looked for every second until it
// is back, with the line settings applied again.
#pragma once

#include "modem/connection.h"

// Once per main-loop pass.
void line_watch(const ConnectionEvents &events);

// Milliseconds until line_watch next looks for a lost device (0: due now), -1 when no
// device is being looked for.
int line_watch_ms_to_try();

// Forgets when the last reopen was tried (tests).
void line_watch_reset();
