// What a pass of the terminal does besides reading the line: a typed key in terminal mode
// and the rest of the pass. The main loop and a script's waits both run them.
#pragma once

#include "console/keyboard.h"

// What one typed key does in terminal mode.
void main_loop_key(KeyCode key);

// The rest of a pass after the received bytes and the keys: the terminal's replies and
// the typed queue to the line, the line and carrier watch, the window size to a network
// call, the status line, the flush. A script's waits run it too.
void main_loop_tick();
