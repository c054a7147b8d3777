// Running an outside program on the user's terminal and coming back to the program's screen.
#pragma once

// Puts the program's screen and keyboard modes aside, writes the preface (or nothing),
// runs argv[0] with argv (ended by nullptr) until it ends, and, when it could not be
// started or wait_for_key is set, waits for a key before the program's screen returns
// whole. The child's exit status, or -1 when it could not be started.
int run_program(const char *const *argv, int wait_for_key, const char *preface);
