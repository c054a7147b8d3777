// Inside the POSIX platform: the signal handlers write to a pipe, so a wait that includes
// its read end ends as soon as a signal arrives, whichever thread the signal lands on and
// however close to the start of the wait it comes.
#pragma once

// The pipe's read end, -1 before the handlers are installed.
int signal_wake_fd();

// Empties the pipe after a wait saw it readable.
void signal_wake_drain();
