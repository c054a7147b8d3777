// File modification times and directory listings, for the transfers: a received file
// keeps the sender's time, a sent file announces its own, and the upload selector lists
// directories.
#pragma once

#include <cstdint>

// Seconds since 1970-01-01 of the last write, or -1 when it cannot be read.
int64_t platform_file_mtime(const char *path);
// Sets the last-write time (the access time is left alone); 1 when done.
int platform_set_file_mtime(const char *path, int64_t seconds);

// Calls visit once per entry of the directory (without "." and ".."), in the order the
// system returns them; is_dir tells a directory. 1 when the directory could be read.
int platform_list_dir(const char *dir, void (*visit)(void *context, const char *name, int is_dir),
                      void *context);
// A shell-style pattern matched without regard to case; "*.*" matches every name.
int platform_name_matches(const char *pattern, const char *name);
