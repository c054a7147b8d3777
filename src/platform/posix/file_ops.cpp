#include "platform/file_ops.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int platform_delete_file(const char *path)
{
    struct stat st {};
    if (path == nullptr || path[0] == '\0' || lstat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return unlink(path) == 0 ? 1 : 0;
}

int platform_rename_file(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0')
        return 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return 0;
    // File systems without the no-replace flag: look first.
    struct stat st {};
    if (lstat(to, &st) == 0)
        return 0;
    return rename(from, to) == 0 ? 1 : 0;
}

FILE *platform_temp_file(const char *stem, std::string &path)
{
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0')
        dir = "/tmp";
    std::string name = dir;
    if (name.back() != '/')
        name += '/';
    name += stem;
    name += "XXXXXX";
    path.clear();
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    path = name;
    return f;
}
