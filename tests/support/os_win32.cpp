#include "os_support.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <io.h>

std::string os_make_temp_dir()
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now {};
        QueryPerformanceCounter(&now);
        std::filesystem::path dir =
            base / ("kestrova-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart));
        // CreateDirectory fails on a name that exists: nobody else's folder is ever taken.
        if (CreateDirectoryW(dir.wstring().c_str(), nullptr))
            return dir.string();
    }
    return {};
}

// GetTempPathW's first choice.
const char *os_temp_dir_variable()
{
    return "TMP";
}

// Handles, as the Windows platform layer takes descriptors.
bool os_pipe(int ends[2])
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return false;
    ends[0] = static_cast<int>(reinterpret_cast<intptr_t>(read_end));
    ends[1] = static_cast<int>(reinterpret_cast<intptr_t>(write_end));
    return true;
}

bool os_write(int end, const char *bytes, size_t n)
{
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(end)), bytes, static_cast<DWORD>(n), &written,
                     nullptr) != 0 &&
           written == n;
}

void os_close(int end)
{
    if (end >= 0)
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(end)));
}

// A pipe nobody writes to; what the console writes goes nowhere.
bool os_quiet_terminal(int *in_fd, int *out_fd)
{
    int ends[2];
    if (!os_pipe(ends))
        return false;
    *in_fd = ends[0];
    *out_fd = -1;
    return true;
}

FileSizeLimit::FileSizeLimit(long)
{
}

FileSizeLimit::~FileSizeLimit()
{
}

SmallDisk::SmallDisk(long)
{
    reason_ = "no private mounts on Windows";
}

SmallDisk::~SmallDisk()
{
}

int os_error_path_through_file()
{
    return ERROR_PATH_NOT_FOUND;
}

bool os_inherited_by_children(FILE *file)
{
    DWORD flags = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return GetHandleInformation(h, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

int os_file_mode(const std::string &)
{
    return -1;
}

bool os_set_file_mode(const std::string &, int)
{
    return false;
}

long long os_file_id(const std::string &)
{
    return -1;
}
