#include "platform/directory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/text.h"

struct PlatformDir {
    HANDLE find;
    WIN32_FIND_DATAW data;
    bool have;  // data holds an entry not yet handed out
};

PlatformDir *platform_dir_open(const char *path)
{
    std::string where = (path == nullptr || path[0] == '\0') ? "." : path;
    if (where.back() != '\\' && where.back() != '/' && where.back() != ':')
        where += '\\';
    where += '*';
    auto *dir = new PlatformDir{};
    dir->find = FindFirstFileW(win32_wide(where.c_str()).c_str(), &dir->data);
    if (dir->find == INVALID_HANDLE_VALUE) {
        delete dir;
        return nullptr;
    }
    dir->have = true;
    return dir;
}

int platform_dir_next(PlatformDir *dir, PlatformDirEntry *entry)
{
    if (dir == nullptr)
        return 0;
    if (!dir->have && !FindNextFileW(dir->find, &dir->data))
        return 0;
    dir->have = false;
    const WIN32_FIND_DATAW &d = dir->data;
    *entry = PlatformDirEntry{};
    snprintf(entry->name, sizeof entry->name, "%s", win32_narrow(d.cFileName).c_str());
    entry->is_directory = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? 1 : 0;
    entry->size = entry->is_directory
                      ? 0
                      : static_cast<int64_t>((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
    FILETIME local {};
    SYSTEMTIME t {};
    if (FileTimeToLocalFileTime(&d.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &t))
        entry->modified = LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    return 1;
}

void platform_dir_close(PlatformDir *dir)
{
    if (dir == nullptr)
        return;
    FindClose(dir->find);
    delete dir;
}

int platform_wildcard_match(const char *pattern, const char *name)
{
    if (pattern == nullptr || name == nullptr)
        return 0;
    if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0)
        return 1;
    if (win32_name_match(pattern, name))
        return 1;
    size_t len = strlen(pattern);
    if (len >= 2 && strcmp(pattern + len - 2, ".*") == 0 && strchr(name, '.') == nullptr) {
        std::string stem(pattern, len - 2);
        return win32_name_match(stem.c_str(), name) ? 1 : 0;
    }
    return 0;
}

int platform_current_dir(char *out, size_t size)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    wchar_t buffer[4096];
    DWORD n = GetCurrentDirectoryW(4096, buffer);
    if (n == 0 || n >= 4096)
        return 0;
    snprintf(out, size, "%s", win32_narrow(buffer).c_str());
    return 1;
}

int platform_change_dir(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    return SetCurrentDirectoryW(win32_wide(path).c_str()) ? 1 : 0;
}
