#include "base/helpers.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/filesystem.h"

namespace {

bool is_blank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

unsigned char lower_ascii(char c)
{
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool is_absolute_name(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    return name[1] == ':' || name[0] == '\\' || name[0] == '/';
}

}  // namespace

void copy_bounded(char *dest, const char *src, size_t size)
{
    if (size == 0)
        return;
    if (src == nullptr)
        src = "";
    size_t n = strnlen(src, size - 1);
    memmove(dest, src, n);
    dest[n] = '\0';
}

char *trim_blanks(char *text)
{
    size_t len = strlen(text);
    while (len > 0 && is_blank(text[len - 1]))
        --len;
    text[len] = '\0';
    size_t start = 0;
    while (start < len && is_blank(text[start]))
        ++start;
    if (start > 0)
        memmove(text, text + start, len - start + 1);
    return text;
}

int equal_nocase(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    for (;; ++a, ++b) {
        if (lower_ascii(*a) != lower_ascii(*b))
            return 0;
        if (*a == '\0')
            return 1;
    }
}

int contains_nocase(const char *text, const char *pattern)
{
    if (pattern == nullptr || pattern[0] == '\0')
        return 1;
    if (text == nullptr)
        return 0;
    for (; *text != '\0'; ++text) {
        size_t i = 0;
        while (pattern[i] != '\0' && text[i] != '\0' && lower_ascii(text[i]) == lower_ascii(pattern[i]))
            ++i;
        if (pattern[i] == '\0')
            return 1;
    }
    return 0;
}

bool is_path_separator(char c)
{
    return c == '/' || c == '\\';
}

void path_make_native(char *path)
{
    for (char *p = path; *p != '\0'; ++p)
        if (is_path_separator(*p))
            *p = kPathSeparator;
}

std::string path_native(std::string path)
{
    path_make_native(path.data());
    return path;
}

size_t path_add_separator(char *path, size_t size)
{
    size_t len = strlen(path);
    if (len > 0 && !is_path_separator(path[len - 1]) && len + 1 < size) {
        path[len] = kPathSeparator;
        path[len + 1] = '\0';
    }
    return len;
}

std::string path_join(const std::string &dir, const char *name)
{
    if (name == nullptr)
        name = "";
    if (dir.empty() || is_absolute_name(name))
        return name;
    std::string joined = dir;
    if (!is_path_separator(joined.back()))
        joined += kPathSeparator;
    return joined + name;
}

void path_join(char *dest, size_t size, const char *dir, const char *name)
{
    copy_bounded(dest, path_join(std::string(dir != nullptr ? dir : ""), name).c_str(), size);
}

const char *path_base_name(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    }
    return base;
}

std::string path_folder(const char *path)
{
    return std::string(path, static_cast<size_t>(path_base_name(path) - path));
}

char *path_base_name(char *path)
{
    return const_cast<char *>(path_base_name(static_cast<const char *>(path)));
}

int file_exists(const char *path)
{
    return platform_path_kind(path) == PathKind::file ? 1 : 0;
}

int dir_exists(const char *path)
{
    return platform_path_kind(path) == PathKind::directory ? 1 : 0;
}

int64_t file_size(const char *path)
{
    return platform_file_size(path);
}

int64_t disk_free(const char *path)
{
    return platform_disk_free(path);
}

void duration_text(char *dest, long seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 20 characters hold the longest possible count of hours.
    snprintf(dest, 24, "%02ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

void time_text(char *dest)
{
    LocalTime now = platform_local_time();
    snprintf(dest, 9, "%02d:%02d:%02d", now.hour, now.minute, now.second);
}

void date_text(char *dest)
{
    LocalTime now = platform_local_time();
    snprintf(dest, 11, "%02d-%02d-%04d", now.month, now.day, now.year);
}

int parse_int(const char *text, int fallback)
{
    if (text == nullptr)
        return fallback;
    const char *p = text;
    while (is_blank(*p) || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return fallback;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;  // clamp, keep scanning the digits
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string word_wrap(const char *text, int width)
{
    std::string out;
    if (text == nullptr)
        return out;
    if (width < 1)
        width = 1;
    const char *line = text;
    for (;;) {
        const char *stop = strchr(line, '\n');
        size_t len = stop != nullptr ? static_cast<size_t>(stop - line) : strlen(line);
        std::string rest(line, len);
        while (rest.size() > static_cast<size_t>(width)) {
            size_t cut = rest.rfind(' ', static_cast<size_t>(width));
            if (cut == std::string::npos || cut == 0) {
                out.append(rest, 0, static_cast<size_t>(width));
                rest.erase(0, static_cast<size_t>(width));
            } else {
                out.append(rest, 0, cut);
                rest.erase(0, cut + 1);
            }
            out += '\n';
        }
        out += rest;
        if (stop == nullptr)
            break;
        out += '\n';
        line = stop + 1;
    }
    return out;
}

std::string escape_controls(const char *text)
{
    std::string out;
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
