// The command keys of terminal mode: Alt-letters and a few others that run a command
// instead of going to the remote system.
#pragma once

#include <vector>

#include "console/keyboard.h"
#include "ui/help_screen.h"

// 1 when the key is a command (run to its end, or cancelled by the user), 0 when it is
// not one and belongs to the remote system.
int command_dispatch(KeyCode key);

// 1 when the key has a command (without running it).
int command_key_known(KeyCode key);

// The help screen's entries: the command keys' rows in the table's order.
std::vector<HelpEntry> command_help_entries();
