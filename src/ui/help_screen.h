// Alt-Z: the command keys and the state of the program on one page.
#pragma once

#include "console/keyboard.h"

// Shows the page until a key; a key other than Enter, Esc or Alt-Z is handed back to be
// run as a command, 0 when none is.
KeyCode help_screen();
