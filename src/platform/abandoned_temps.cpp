// The same on every system: the name AtomicFileWriter gives its temporary files, and who
// may still be writing one.
#include "platform/filesystem.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_ops.h"
#include "platform/process.h"

namespace {

constexpr long kLargestPid = 0x7fffffff;

// The writer's process id when entry is "<target>.<pid>-<n>.tmp", else -1.
long writer_pid(const char *entry, const char *target)
{
    size_t length = strlen(target);
    if (strncmp(entry, target, length) != 0 || entry[length] != '.')
        return -1;
    const char *p = entry + length + 1;
    long pid = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (pid > (kLargestPid - (*p - '0')) / 10)
            return -1;
        pid = pid * 10 + (*p - '0');
    }
    if (p == digits || *p++ != '-')
        return -1;
    digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits || strcmp(p, ".tmp") != 0)
        return -1;
    return pid;
}

}  // namespace

int platform_remove_abandoned_temps(const char *folder, const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    std::string where = folder != nullptr ? folder : "";
    PlatformDir *dir = platform_dir_open(where.empty() ? "." : where.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> abandoned;
    PlatformDirEntry entry {};
    while (platform_dir_next(dir, &entry)) {
        long pid = entry.is_directory ? -1 : writer_pid(entry.name, name);
        if (pid > 0 && !platform_process_exists(pid))
            abandoned.emplace_back(entry.name);
    }
    platform_dir_close(dir);
    if (!where.empty() && where.back() != '/' && where.back() != '\\')
        where += '/';
    int removed = 0;
    for (const std::string &file : abandoned)
        removed += platform_delete_file((where + file).c_str());
    return removed;
}
