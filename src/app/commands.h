// The commands behind the command keys, one group per file; only the dispatcher and the
// screens that hand keys back to it use this header.
#pragma once

#include <cstddef>

#include "base/line_stamp.h"
#include "port/port_io.h"

// command_toggles.cpp
void command_toggle_echo();
void command_toggle_addlf();
void command_toggle_printer();
void command_toggle_usage_log();
void command_toggle_alarm();
void command_toggle_status_line();

// command_exit.cpp
void command_exit();

// command_menus.cpp
void command_terminal_menu();
void command_capture();
// The `timestamps` setting for a file opened now: the capture, and the command line's
// text log (its lines stamped through `line_stamp_now`).
LineStamps capture_line_stamps();
// --timestamps: this run's captures stamp their lines with mode even where the setting is
// off; the saved setting is left as it is. Undone by capture_stamps_reset.
void capture_stamps_for_run(int mode);
void capture_stamps_reset();
void command_misc_menu();
// The "Port status" box's text, at most size - 1 characters, with the modem status lines
// read by read_status.
void port_status_text(char *out, size_t size, int (*read_status)() = port_modem_status);

// command_scripts.cpp: Alt-N, the .lua files of the scripts folder (`scriptdir`) to
// choose one from
void command_run_script();

// command_keys.cpp: Alt-Z, the help screen, whose key is then run as a command
void command_help();

