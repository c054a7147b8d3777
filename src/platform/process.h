// Child programs on the user's terminal.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] (looked up on the PATH) with argv (ended by nullptr) as its arguments,
// with in_fd as its standard input and out_fd as its standard output and error, and
// waits for it to end. Meanwhile the keys that raise signals (Ctrl-C, Ctrl-\) affect
// only the child. The child's exit status, 128 + the signal that ended it, or -1 when
// it could not be started.
int platform_run_child(const char *const *argv, int in_fd, int out_fd);

// The user's command interpreter as an argument vector: alone for a null command, else
// running the one command line. POSIX: $SHELL (default /bin/sh) [-c command]; Windows:
// %COMSPEC% (default cmd.exe) [/s /c command].
std::vector<std::string> platform_shell_argv(const char *command);

// The editor command (the user's own setting, run as the interpreter would) opening file;
// the file name is an argument, never text the interpreter parses. An empty editor is
// platform_default_editor().
std::vector<std::string> platform_editor_argv(const char *editor, const char *file);
const char *platform_default_editor();

// The text the interpreter's own prompt follows: how the user gets back.
const char *platform_shell_preface();

// 1 while a process of that id exists (this user's or not), 0 once it is gone.
int platform_process_exists(long pid);
