// Whether a connection is up, and the modem response line being collected. The modem
// layer changes it; the status line and the help screen read it.
#pragma once

#include <cstdint>

struct ConnectionState {
    int online;
    uint32_t online_since;      // tick count when the connection came up
    char entry_name[65];        // the dialed entry, empty for other connections
    int entry_index;            // its 0-based index in the directory, -1 for other connections
    bool entry_script_due;      // the entry names a script that has not run for this call yet
    bool carrier_seen;
    char response_line[256];
    int response_length;        // 0..255
    uint32_t last_carrier_poll;
    int last_carrier;           // -1 not read yet, 0 off, 1 on
};

extern ConnectionState connection;

void connection_state_reset();
