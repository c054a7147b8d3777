// What is in force for the call now: the saved defaults (settings) as the session started,
// changed by dialling an entry, auto-baud, Alt-T, Alt-P and the toggles. Saving the
// settings never writes these values, so a call's line and terminal stay out of the file.
#pragma once

#include "config/session_fields.h"
#include "config/settings.h"

extern Session session;

// The session from the defaults, as at start-up.
void session_from_settings();

// The built-in defaults, whatever the settings hold.
void session_reset();

// The named setting's new default into the session too, when it is one the session holds:
// the screens that change both the default and the call (Comm Parameters, Terminal options).
void session_take_setting(const char *key);
