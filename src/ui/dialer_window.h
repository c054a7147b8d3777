// The dialer window: the Redial box with its count-down and the keys obeyed during a dial
// (Space cycles, Esc ends, T changes the dial time, D deletes the entry from the list).
#pragma once

// Dials the manual number when it is not null (the list is then ignored), else the
// listed 0-based entry indices. The index of the entry that connected, 0 for a manual
// number that connected, -1 when nothing connected.
int dialer_run(const int *list, int count, const char *manual);

// Alt-Q: asks for entry numbers and ranges and dials them.
void queue_redial();
