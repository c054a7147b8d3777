// Import of a legacy binary dialing directory (.FON): a 64-byte header, 86-byte records.
#pragma once

// Takes the file's records into the directory: replacing its entries (and emptying the
// marks and the last dial list), or after its last used entry; pads to 20 entries and
// saves the directory to its own file. Returns the number of non-empty records taken,
// or -1 when the file cannot be opened, is shorter than the header or lacks the
// signature; the directory is then untouched.
int fon_import(const char *path, bool replace);
