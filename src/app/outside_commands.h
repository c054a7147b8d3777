// The commands that run outside programs: the editor (Alt-A), a shell (Alt-J) and one
// command line (Alt-V).
#pragma once

#include <string>

// The editor's command: the `editor` setting, else $VISUAL, else $EDITOR, else vi.
std::string editor_command();
// Asks for a file and opens it in editor_command's program.
void run_editor();
// An interactive $SHELL (/bin/sh when unset) until the user types exit.
void run_shell();
// Asks for a command (offering the last one again), runs it with $SHELL -c and keeps
// its output on view until a key is pressed.
void run_dos_command();

// The kept command text back to empty (tests).
void outside_commands_reset();
