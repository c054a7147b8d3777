// Deleting and renaming files, and temporary files no other user can claim first.
#pragma once

#include <string>

#include <cstddef>
#include <cstdio>

// 1 when the file (never a directory) was deleted.
int platform_delete_file(const char *path);

// Renames or moves within one file system; an existing target is never replaced.
// 1 on success.
int platform_rename_file(const char *from, const char *to);

// A new file of its own in $TMPDIR (or /tmp), named after the stem, open for binary
// writing; its path goes to path. nullptr when it cannot be created.
FILE *platform_temp_file(const char *stem, std::string &path);
