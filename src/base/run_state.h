// Flags of the running program that several subsystems read.
#pragma once

// Set only by the exit command; the main loop ends when it is set.
extern bool exit_requested;

// The program's exit status once it ends (a script's kestrova.exit sets it).
extern int exit_status;

// While set, every key goes to the remote system; never saved.
extern bool doorway_mode;

void run_state_reset();
