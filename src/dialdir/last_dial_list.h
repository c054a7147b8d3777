// The dialer's most recent list of directory entries, kept for redialing. Its indices are
// not renumbered when the directory changes; the dialer drops one at or above the count.
#pragma once

#include "dialdir/dial_directory.h"

struct LastDialList {
    int indices[kDialEntriesMax];
    int count;
};

extern LastDialList last_dial_list;

// Empties the list (a replacing import does, and tests).
void last_dial_list_clear();
