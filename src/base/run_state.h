// Flags of the running program that several subsystems read.
#pragma once

// Set only by the exit command; the main loop ends when it is set.
extern bool exit_requested;

// While set, every key goes to the remote system; never saved.
extern bool doorway_mode;

void run_state_reset();
