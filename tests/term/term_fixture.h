// The term tests' clean start: they do not link the program's reset (program_state_reset),
// so they put back what the terminal reads from the layers below it.
#pragma once

// The settings' defaults (files in /tmp/) and the session from them, no run state, nothing
// captured.
void term_layer_reset();
