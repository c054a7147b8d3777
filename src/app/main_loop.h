// The one loop that moves received bytes to the terminal and typed keys to the commands
// or the remote system, until the exit command (or a hang-up signal) ends the program.
#pragma once

#include "console/keyboard.h"

void main_loop_run();

// What one typed key does in terminal mode.
void main_loop_key(KeyCode key);

// The rest of a pass after the received bytes and the keys: the terminal's replies and
// the typed queue to the line, the line and carrier watch, the window size to a network
// call, the status line, the flush. A script's waits run it too.
void main_loop_tick();
