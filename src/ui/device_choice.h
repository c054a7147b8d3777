// The device behind each COM number: the list of serial devices present and the path
// editor, both used by the setup's Comm port choice and by Comm Parameters (Alt-P).
#pragma once

// "COM1  /dev/ttyUSB0", cut to fit size.
void device_choice_item(int number, char *out, int size);

// Lists the serial devices present (friendly by-id names first) and assigns the chosen one
// to COMn's setting. 1 when the setting changed; a message when none were found.
int device_find_and_assign(int number);

// Edits COMn's device path (empty: the system's default device). 1 when it changed.
int device_edit(int number);
