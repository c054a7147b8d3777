// Directories: listing their entries, matching names against a wildcard, and the
// current directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

struct PlatformDirEntry {
    char name[256];
    int is_directory;
    int64_t size;        // bytes; 0 for directories
    LocalTime modified;  // last write, in local time
};

struct PlatformDir;

// nullptr when the directory cannot be read.
PlatformDir *platform_dir_open(const char *path);
// 1 and the next entry in the order the file system keeps them ("." and ".." included),
// 0 at the end.
int platform_dir_next(PlatformDir *dir, PlatformDirEntry *entry);
void platform_dir_close(PlatformDir *dir);

// The name matches the pattern's * and ? without regard to case; "*.*" matches every
// name and "name.*" also a name without an extension, as users of DOS expect.
int platform_wildcard_match(const char *pattern, const char *name);

// 1 with the current directory (cut to size - 1), 0 when it cannot be told.
int platform_current_dir(char *out, size_t size);
// 1 when the current directory is now the path.
int platform_change_dir(const char *path);
