#include "platform/file_times.h"

#include <cstring>
#include <string>

#include "platform/win32/text.h"

int64_t platform_file_mtime(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (path == nullptr || !GetFileAttributesExW(win32_wide(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    return win32_unix_seconds(data.ftLastWriteTime);
}

int platform_set_file_mtime(const char *path, int64_t seconds)
{
    if (path == nullptr)
        return 0;
    HANDLE h = CreateFileW(win32_wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME when = win32_file_time(seconds);
    BOOL ok = SetFileTime(h, nullptr, nullptr, &when);
    CloseHandle(h);
    return ok ? 1 : 0;
}

int platform_list_dir(const char *dir, void (*visit)(void *context, const char *name, int is_dir),
                      void *context)
{
    std::string pattern = dir != nullptr && dir[0] != '\0' ? dir : ".";
    if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW(win32_wide(pattern.c_str()).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0)
            continue;
        std::string name = win32_narrow(data.cFileName);
        visit(context, name.c_str(), data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? 1 : 0);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return 1;
}

int platform_name_matches(const char *pattern, const char *name)
{
    if (strcmp(pattern, "*.*") == 0)
        return 1;
    return win32_name_match(pattern, name) ? 1 : 0;
}
