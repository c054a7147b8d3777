// The full-screen text file viewer of the DOS functions.
#pragma once

// Shows the file; a box says so when it cannot be opened.
void view_file(const char *path);
