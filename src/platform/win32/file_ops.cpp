#include "platform/file_ops.h"

#include "platform/win32/text.h"

int platform_delete_file(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    std::wstring wide = win32_wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return DeleteFileW(wide.c_str()) ? 1 : 0;
}

int platform_rename_file(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0')
        return 0;
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    return MoveFileExW(win32_wide(from).c_str(), win32_wide(to).c_str(), MOVEFILE_COPY_ALLOWED) ? 1 : 0;
}

FILE *platform_temp_file(const char *stem, std::string &path)
{
    path.clear();
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH)
        return nullptr;
    std::wstring base = dir;
    std::wstring wide_stem = win32_wide(stem);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now {};
        QueryPerformanceCounter(&now);
        wchar_t name[64];
        swprintf(name, 64, L"%lu-%llx-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                 static_cast<unsigned long long>(now.QuadPart), attempt);
        std::wstring full = base + wide_stem + name;
        // CREATE_NEW: a name someone else made first is never opened.
        HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return nullptr;
        }
        CloseHandle(h);
        FILE *f = _wfopen(full.c_str(), L"wbN");
        if (f == nullptr) {
            DeleteFileW(full.c_str());
            return nullptr;
        }
        path = win32_narrow(full.c_str());
        return f;
    }
    return nullptr;
}
