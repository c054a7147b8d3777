#include "platform/process_env.h"

#include <cstring>

#include "platform/win32/text.h"

std::string platform_executable_path()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return win32_narrow(path.c_str());
        }
        path.resize(path.size() * 2);  // the name was cut: try a larger buffer
    }
}

int platform_executable_path(char *out, size_t size)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    std::string path = platform_executable_path();
    if (path.empty() || path.size() >= size)
        return 0;
    memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

std::string platform_getenv(const char *name)
{
    std::wstring wide = win32_wide(name);
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    value.resize(n);
    return win32_narrow(value.c_str());
}

int platform_getenv(const char *name, char *out, size_t size)
{
    if (size > 0)
        out[0] = '\0';
    std::wstring wide = win32_wide(name);
    if (GetEnvironmentVariableW(wide.c_str(), nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return 0;
    std::string value = platform_getenv(name);
    if (size > 0) {
        strncpy(out, value.c_str(), size - 1);
        out[size - 1] = '\0';
    }
    return 1;
}

int platform_stdio_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
                   GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)
               ? 1
               : 0;
}

const char *platform_build_name()
{
    return "Win32";
}
