// Running scripts from the program: --script, a directory entry's script after its
// connect, and Alt-N, which offers the scripts folder.
#pragma once

// Runs the script with the program's dialer, transfer window and terminal pass; its name
// is on the status line meanwhile. A script already running is not interrupted (the call
// says so and does nothing).
// after_dial: the script follows the call just made, so what came with its connect line
// is the first the script sees.
void script_command_run(const char *path, bool after_dial = false);

// The script of the directory entry whose call just came up, once per call (the
// auto-login); nothing when there is none or a script is running.
void script_command_run_entry_script();
