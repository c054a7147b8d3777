#include "platform/directory.h"

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct PlatformDir {
    DIR *dir;
    std::string path;
};

PlatformDir *platform_dir_open(const char *path)
{
    const char *where = (path == nullptr || path[0] == '\0') ? "." : path;
    DIR *dir = opendir(where);
    if (dir == nullptr)
        return nullptr;
    return new PlatformDir{dir, where};
}

int platform_dir_next(PlatformDir *dir, PlatformDirEntry *entry)
{
    if (dir == nullptr)
        return 0;
    struct dirent *d = readdir(dir->dir);
    if (d == nullptr)
        return 0;
    *entry = PlatformDirEntry{};
    size_t length = strnlen(d->d_name, sizeof entry->name - 1);
    memcpy(entry->name, d->d_name, length);  // the entry is zeroed: the name stays terminated
    std::string full = dir->path + "/" + d->d_name;
    struct stat st {};
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
        return 1;  // a name whose attributes cannot be read is still listed
    entry->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    entry->size = entry->is_directory ? 0 : static_cast<int64_t>(st.st_size);
    struct tm local {};
    time_t when = st.st_mtime;
    if (localtime_r(&when, &local) != nullptr)
        entry->modified = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_hour, local.tm_min, local.tm_sec};
    return 1;
}

void platform_dir_close(PlatformDir *dir)
{
    if (dir == nullptr)
        return;
    closedir(dir->dir);
    delete dir;
}

int platform_wildcard_match(const char *pattern, const char *name)
{
    if (pattern == nullptr || name == nullptr)
        return 0;
    if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0)
        return 1;
    // Backslash is a path separator to our users, never an escape; brackets are literal.
    std::string quoted;
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (*p == '[' || *p == ']') {
            quoted += '[';
            quoted += *p;
            quoted += ']';
        } else {
            quoted += *p;
        }
    }
    if (fnmatch(quoted.c_str(), name, FNM_CASEFOLD | FNM_NOESCAPE) == 0)
        return 1;
    size_t len = quoted.size();
    if (len >= 2 && quoted.compare(len - 2, 2, ".*") == 0 && strchr(name, '.') == nullptr) {
        std::string stem = quoted.substr(0, len - 2);
        return fnmatch(stem.c_str(), name, FNM_CASEFOLD | FNM_NOESCAPE) == 0 ? 1 : 0;
    }
    return 0;
}

int platform_current_dir(char *out, size_t size)
{
    char buffer[4096];
    if (size == 0)
        return 0;
    out[0] = '\0';
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return 0;
    strncpy(out, buffer, size - 1);
    out[size - 1] = '\0';
    return 1;
}

int platform_change_dir(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    return chdir(path) == 0 ? 1 : 0;
}
