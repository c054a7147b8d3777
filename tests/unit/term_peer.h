// What the terminal sent to the remote system, as the far side receives it, and what it
// asked of its host.
#pragma once

#include <string>

#include "term/term_host.h"

void term_peer_clear();
// Everything received since the last call.
std::string term_peer_take();

// A host that shows nothing and notes every request.
struct TermRecorder {
    int bells = 0;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    int status_changes = 0;
    int messages = 0;
    std::string last_message;
    bool ice_colours = false;
};
// The host that records into `recorder`, which must outlive the terminal's use of it.
TermHost term_recorder_host(TermRecorder *recorder);
