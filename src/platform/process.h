// Child programs on the user's terminal.
#pragma once

// Runs argv[0] (looked up on the PATH) with argv (ended by nullptr) as its arguments,
// with in_fd as its standard input and out_fd as its standard output and error, and
// waits for it to end. Meanwhile the keys that raise signals (Ctrl-C, Ctrl-\) affect
// only the child. The child's exit status, 128 + the signal that ended it, or -1 when
// it could not be started.
int platform_run_child(const char *const *argv, int in_fd, int out_fd);
