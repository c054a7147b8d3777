// The words a user of this system knows for its own things: what the program's window is
// called, the menu of file functions, the shell, and the places a file may be picked from.
// A Windows user knows the console window, DOS and drives; a POSIX user the terminal, the
// shell and folders.
#pragma once

struct SystemWords {
    const char *window;                // "Kestrova must be run in a %s."
    const char *file_functions;        // the Alt-F menu's title and the prompts' wording
    const char *file_functions_label;  // Alt-F on the help screen
    const char *shell_label;           // Alt-J on the help screen
    const char *shell_command;         // Alt-V: its prompt's title and its help-screen label
    const char *places;                // the upload selector's pane of places to start from
    const char *place_missing;         // a place that cannot be read now
};

const SystemWords &platform_words();
