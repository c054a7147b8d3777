// Every global record of the program back to its first value, in one call.
#pragma once

// The settings' defaults, the call's session from them, no folders chosen, no port, no
// call, no open file, a blank console and terminal, an empty directory: the state a run
// starts from before start-up reads anything. For tests, which start each case here.
void program_state_reset();
