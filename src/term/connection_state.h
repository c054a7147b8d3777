// Whether a connection is up, and what the modem watcher is collecting. The modem
// subsystem changes it; the status line and the help screen read it.
#pragma once

#include <cstdint>

constexpr int kEntryNameMax = 64;
constexpr int kResponseLineMax = 255;

struct ConnectionState {
    int online;
    uint32_t online_since;     // tick count when the connection came up
    char entry_name[kEntryNameMax + 1];
    uint8_t carrier_seen;      // carrier detect was on during this connection
    char response_line[kResponseLineMax + 1];
    int response_length;       // 0..255
    uint32_t last_carrier_poll;
    int last_carrier;          // -1 not read yet, 0 off, 1 on
};

extern ConnectionState connection_state;

// Offline, nothing collected, carrier not read yet.
void connection_state_reset();
