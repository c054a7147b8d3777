// The DOS functions menu (Alt-F): change directory, delete, list, rename, view, free space.
#pragma once

#include <string>

void dos_functions_menu();

// The listing behind "List directory": writes the listing of what was asked for (a
// directory, or names with * and ?) to a new temporary file whose path goes to path.
// 1 when written; on failure no file is left behind.
int dos_write_listing(const char *wanted, std::string &path);
