#include "platform/process_env.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

int platform_executable_path(char *out, size_t size)
{
    if (size == 0)
        return 0;
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return 1;
}

std::string platform_executable_path()
{
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0)
            return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);  // the link may have been cut: try a larger buffer
    }
}

std::string platform_getenv(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

int platform_getenv(const char *name, char *out, size_t size)
{
    const char *value = getenv(name);
    if (size > 0)
        out[0] = '\0';
    if (value == nullptr)
        return 0;
    if (size > 0) {
        strncpy(out, value, size - 1);
        out[size - 1] = '\0';
    }
    return 1;
}

int platform_stdio_is_terminal()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? 1 : 0;
}

const char *platform_build_name()
{
#if defined(__linux__)
    return "Linux";
#elif defined(__APPLE__)
    return "macOS";
#elif defined(__FreeBSD__)
    return "FreeBSD";
#else
    return "POSIX";
#endif
}
