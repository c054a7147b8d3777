// What the terminal sent to the remote system, as the far side receives it, and what it
// asked of its host.
#pragma once

#include <string>

#include "term/term_screen.h"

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

// The terminal's whole state after a stream, for comparing the same bytes fed in pieces.
struct TermSnapshot {
    TermCell cells[kTermMaxRows][kTermColumns];
    int row, column, rows, top, bottom, count;
    bool pending_wrap;
    std::string sent;  // what went to the remote system meanwhile (taken)
};
TermSnapshot term_snapshot();
// Each difference reported with how the stream was fed.
void expect_same_snapshot(const TermSnapshot &a, const TermSnapshot &b, const std::string &how);
