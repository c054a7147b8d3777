// What the console's own files share and nothing outside the console uses.
#pragma once

// The descriptor keys are read from (standard input unless a test chose another).
int console_input_fd();

// The terminal's input ended or failed: the user is gone, the program should end.
void console_note_terminal_lost();

// A BEL to the terminal now, unless the console is closed or suspended.
void console_ring_bell();
