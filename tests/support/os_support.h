// The few operating-system calls the shared test support needs, one file per system.
#pragma once

#include <cstdio>
#include <string>

// A new, empty directory of this user's own under the temporary folder; empty on failure.
std::string os_make_temp_dir();

// The environment variable that names the folder for temporary files.
const char *os_temp_dir_variable();

// A pipe whose ends are descriptors as the platform layer takes them; false on failure.
bool os_pipe(int ends[2]);
void os_close(int end);
// Writes the bytes to a pipe's write end; false when not all of them were taken.
bool os_write(int end, const char *bytes, size_t n);

// A terminal for the console that nobody types on and whose output nobody reads (and
// SIGPIPE ignored, so a peer that exits cannot end the test); false on failure.
bool os_quiet_terminal(int *in_fd, int *out_fd);

// Every write past the limit fails, as on a full disk, until the guard ends; active()
// is false where the system has no such limit (Windows), and the test is skipped.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    long saved_[2] = {};
    void (*saved_handler_)(int) = nullptr;
};

// A file system of its own of about `bytes`, for a test to fill: a tmpfs mounted in a
// private mount namespace held by a child process, reached through that child's root
// (/proc/<pid>/root), so nothing of it is seen outside and it goes when the child ends.
// active() is false where it cannot be made (no root, no mount namespaces, Windows), with
// the reason for the test's skip message.
class SmallDisk {
public:
    explicit SmallDisk(long bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool active() const { return !path_.empty(); }
    // The folder at the top of the small file system.
    const std::string &path() const { return path_; }
    const std::string &reason() const { return reason_; }

private:
    int holder_ = -1;
    std::string mount_point_;
    std::string path_;
    std::string reason_;
};

// The system's error code for a path that runs through a file as if it were a folder.
int os_error_path_through_file();

// True when a child program would inherit the open file.
bool os_inherited_by_children(FILE *file);

// The permission bits and the file's identity (inode), or -1 where the system has none.
int os_file_mode(const std::string &path);
bool os_set_file_mode(const std::string &path, int mode);
long long os_file_id(const std::string &path);
