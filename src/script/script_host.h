// What a running script needs from the layers above it, given at the call: the dialer, the
// transfer window, the rest of the terminal's pass and the keys the script does not take.
#pragma once

#include <string>
#include <vector>

#include "base/line_stamp.h"
#include "console/keyboard.h"
#include "modem/connection.h"

struct ScriptHost {
    // The screens connection tracking makes redraw or show (modem_watch, hang-up).
    const ConnectionEvents *events = nullptr;
    // A key typed while the script waits, other than Esc (which ends the script); may be null.
    void (*key)(KeyCode key) = nullptr;
    // Once per pass of a wait, after what arrived is shown: the line and carrier watch, the
    // status line, the flush; may be null.
    void (*tick)() = nullptr;
    // Dials the 0-based entry, or the number or address when it is not null; 1 once online.
    int (*dial)(int entry, const char *number) = nullptr;
    // Sends the files (count >= 1) with the protocol; 1 on success.
    int (*upload)(int protocol, const char *const *paths, int count) = nullptr;
    // Receives with the protocol (name: the file name a single-file protocol saves to, may be
    // null); 1 on success. The names of the files received go into names.
    int (*download)(int protocol, const char *name, std::vector<std::string> *names) = nullptr;
    // How a capture the script opens stamps its lines; null: no stamps.
    LineStamps (*capture_stamps)() = nullptr;
    // The script began or ended: the status line shows its name while it runs; may be null.
    void (*status_changed)() = nullptr;
};
