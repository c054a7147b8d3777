// The byte changes a serial console asks for (tio's --map names): CR and LF as they come
// from the far side, and CR, LF and DEL as the user types them. Transfers and the modem
// strings never pass through here.
#pragma once

#include <string>

enum LineMapFlag : unsigned {
    kMapIcrnl = 1u << 0,    // received CR as LF
    kMapInlcr = 1u << 1,    // received LF as CR
    kMapIgncr = 1u << 2,    // received CR dropped
    kMapOcrnl = 1u << 3,    // sent CR as LF
    kMapOnlcrnl = 1u << 4,  // sent LF as CR LF
    kMapOdelbs = 1u << 5,   // sent DEL as BS
};

// The flags in force (LineMapFlag bits); 0 changes nothing.
void line_map_set(unsigned flags);
unsigned line_map_flags();

// Received bytes changed in place; the count left (IGNCR drops).
int line_map_received(unsigned char *data, int n);

// Typed bytes as they go to the line.
std::string line_map_sent(const unsigned char *data, int n);
