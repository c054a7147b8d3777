#include "platform/file_times.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

int64_t platform_file_mtime(const char *path)
{
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtime);
}

int platform_set_file_mtime(const char *path, int64_t seconds)
{
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path, times, 0) == 0 ? 1 : 0;
}

int platform_list_dir(const char *dir, void (*visit)(void *context, const char *name, int is_dir),
                      void *context)
{
    DIR *d = opendir(dir);
    if (d == nullptr)
        return 0;
    std::string base = dir;
    if (!base.empty() && base.back() != '/')
        base += '/';
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        int is_dir = stat((base + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
        visit(context, e->d_name, is_dir);
    }
    closedir(d);
    return 1;
}

int platform_name_matches(const char *pattern, const char *name)
{
    if (strcmp(pattern, "*.*") == 0)
        return 1;
    return fnmatch(pattern, name, FNM_CASEFOLD) == 0 ? 1 : 0;
}
