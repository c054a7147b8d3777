// The screen's last row (24, or lower on a tall screen) while `statline` is Bottom: help key, emulation, line settings and duplex,
// capture, printer echo, keyboard mode (or "LOST n" once received characters were lost)
// and connection time.
#pragma once

// The row the status line is drawn on: the screen's last.
int status_line_row();

// Redraws the status line from the current state; does not flush. Nothing when the line is off.
void status_line_update();

// Once per main-loop pass: redraws at most once a second, so the time advances.
void status_line_tick();

// Milliseconds until status_line_tick next redraws (0: due now), so an idle wait ends then.
int status_line_ms_to_tick();

// status_line_update, then the screen cursor back on the terminal cursor.
void status_line_refresh();

// A notice that takes the place of the fields after the help key until the user acts
// (status_line_notice_seen) or another one replaces it: which device went away, long
// after its message box has gone. Null or "" takes it away. Redraws.
void status_line_notice(const char *text);
// A key was pressed: the notice has been seen and goes.
void status_line_notice_seen();

// Forgets the time of the last timed redraw and the notice (tests).
void status_line_reset();
