// File-system services: what a path is, sizes, free space, directories and safe replacement.
#pragma once

#include <cstdint>
#include <cstdio>

enum class PathKind { missing, file, directory };

// The separator of the system's own paths ('\\' on Windows, '/' on POSIX).
extern const char kPlatformPathSeparator;

PathKind platform_path_kind(const char *path);

// Size in bytes, or -1 when the path's attributes cannot be read.
int64_t platform_file_size(const char *path);

// Bytes available to this user on the file system holding the path (the current
// directory for a null or empty path), or -1.
int64_t platform_disk_free(const char *path);

// Moves a stream to a byte offset from the file's start, past 2 GiB too (fseek takes a
// long, which has 32 bits on Windows). 1 on success.
int platform_file_seek(FILE *file, int64_t offset);

// fopen for a file that holds a session's text (capture, printer echo, screen image,
// usage log, trace): a new one is made 0600 whatever the umask, and child programs such
// as the shell do not inherit it.
FILE *platform_fopen_private(const char *path, const char *mode);

// 1 when the directory was created, 0 otherwise (including when it exists already).
int platform_make_dir(const char *path);

// Makes the folder and any missing folder above it, each new one private to the user
// (0700). 1 when the path is then a folder this user may write in; 0 with *error_code set.
int platform_make_private_dirs(const char *path, int *error_code);

// Writes a file so that a crash or a full disk never leaves it half written: the text
// goes to a new file beside the target, which replaces the target only after it has
// been written and synced completely.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;
    ~AtomicFileWriter();  // abandons an uncommitted file

    // 1 when the temporary file is open for binary writing.
    int open(const char *target_path);
    FILE *stream() { return file_; }
    // 1 when every byte reached the disk and the target now holds them; 0 leaves the
    // target as it was.
    int commit();
    void abandon();
    // The system's code for the last open or commit that failed, 0 when none did.
    int error_code() const { return error_; }

private:
    FILE *file_ = nullptr;
    int error_ = 0;
    char target_[1024] = {};
    char temp_[1100] = {};
};

// Removes what an AtomicFileWriter of folder + name left behind when its process ended in
// the middle of a save (killed, crashed): the files "<name>.<pid>-<n>.tmp" in the folder
// ("" for the current one) whose process is gone. A running process's files and every other
// name stay. Returns how many were removed.
int platform_remove_abandoned_temps(const char *folder, const char *name);
