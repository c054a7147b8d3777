// What the console's input and the control handler tell each other.
#pragma once

#include <windows.h>

// The console reported a new buffer size.
void win32_note_resize();
// True when the console's window changed its size since it was last looked at.
bool win32_console_window_changed();
// Set once the console asked the program to end (Ctrl-Break, the window closed, log-off),
// so every wait on the console ends at once.
HANDLE win32_end_event();
// True while a noted resize has not been taken by platform_signal_take_resize.
bool win32_resize_noted();
