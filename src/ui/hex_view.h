// The hex view (Alt-T's last item, the command line's --hex): the line's bytes as hex with
// an ASCII column, sent ones marked apart, shown over the terminal's rows while the
// terminal goes on underneath; switched off, the terminal shows as it is by then.
#pragma once

#include "term/term_screen.h"

void term_hex_view_set(bool on);
bool term_hex_view_on();

// Off, as at start-up.
void hex_view_reset();

// The main loop's flush: the screen as it stands, or with the hex view on, the last lines
// of the hex dump in the terminal's rows for this flush, the terminal's cells put back
// after, so the emulation never sees them.
void hex_view_flush();

// The hex dump's line `index` (0 the oldest) as a row of cells in its colour (blanks past
// the end of the dump), as the view and the scroll-back show it.
void hex_view_line_cells(int index, TermCell *row);
