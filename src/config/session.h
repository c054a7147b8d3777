// What is in force for the call now: the saved defaults (settings) as the session started,
// changed by dialling an entry, auto-baud, Alt-T, Alt-P and the toggles. Saving the
// settings never writes these values, so a call's line and terminal stay out of the file.
#pragma once

#include <cstdint>

#include "config/settings.h"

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

extern Session session;

// The session from the defaults, as at start-up.
void session_from_settings();

// The built-in defaults, whatever the settings hold.
void session_reset();

// The named setting's new default into the session too, when it is one the session holds:
// the screens that change both the default and the call (Comm Parameters, Terminal options).
void session_take_setting(const char *key);
