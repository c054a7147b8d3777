// The dialing-directory screen (Alt-D) and its entry edit form.
#pragma once

// Runs the screen until the user leaves it or a dial attempt connects.
void directory_screen();

// The edit form for one entry; the directory is saved when it closes.
void entry_edit(int index);

// The state kept between visits back to the first entry, view 1, no find text (tests).
void directory_screen_reset();

// The line format "19200 E·7·1" of an entry, into at least 20 bytes.
void directory_line_format(char *dest, int size, long baud, char parity, int data, int stop);
