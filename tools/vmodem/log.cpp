#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
FILE *log_file = nullptr;
}

bool vm_log_open(const std::string &path)
{
    log_file = std::fopen(path.c_str(), "a");
    if (log_file != nullptr)
        std::setvbuf(log_file, nullptr, _IOLBF, 0);
    return log_file != nullptr;
}

void vm_log_close()
{
    if (log_file != nullptr)
        std::fclose(log_file);
    log_file = nullptr;
}

void vm_log(const char *format, ...)
{
    if (log_file == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(log_file, "%s.%03ld ", stamp, now.tv_nsec / 1000000);
    va_list args;
    va_start(args, format);
    std::vfprintf(log_file, format, args);
    va_end(args);
    std::fputc('\n', log_file);
}

std::string vm_log_bytes(const char *data, size_t size, size_t max)
{
    std::string out;
    for (size_t i = 0; i < size && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (size > max)
        out += "...";
    return out;
}
