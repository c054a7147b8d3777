// The dialer: one manual number, or a list of directory entries tried in turn with a
// count-down, a redial pause and cycling until one connects or the user gives up.
#pragma once

constexpr int kDialListMax = 999;

// Dials the manual number when it is not null (the list is then ignored), else the
// listed 0-based entry indices. The index of the entry that connected, 0 for a manual
// number that connected, -1 when nothing connected.
int dialer_run(const int *list, int count, const char *manual);

// Makes the entry's line, terminal and option settings current (in memory only).
void entry_apply(int index);

// Alt-Q: asks for entry numbers and ranges and dials them.
void queue_redial();

// The 1-based entry numbers in the text ("1 3 7-9"), kept when 1..entries, as 0-based
// indices; at most max of them. Returns how many.
int redial_queue_parse(const char *text, int entries, int *out, int max);
