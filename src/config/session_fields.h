// The values the call holds apart from the saved defaults. Each is the field of the same
// name in Settings, marked per-call in the settings table, which names these fields; that
// is why they sit apart from session.h, whose functions read the table.
#pragma once

#include <cstdint>

struct Session {
    // the line
    int32_t baud;
    char parity;
    int32_t data;
    int32_t stop;
    // the terminal
    int32_t terminal;
    int32_t echo;
    int32_t addlf;
    int32_t astriph;
    int32_t destbs;
    int32_t swapbs;
    int32_t charset;
    // transfers
    int32_t defproto;
};
