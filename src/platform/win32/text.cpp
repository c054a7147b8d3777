#include "platform/win32/text.h"

namespace {

// Code page 437 where the system has it (as a real Windows always does), else the ANSI page.
UINT program_code_page()
{
    static UINT page = IsValidCodePage(437) ? 437u : CP_ACP;
    return page;
}

}  // namespace

std::wstring win32_wide(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return {};
    int n = MultiByteToWideChar(program_code_page(), 0, text, -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(program_code_page(), 0, text, -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::string win32_narrow(const wchar_t *text)
{
    if (text == nullptr || text[0] == L'\0')
        return {};
    int n = WideCharToMultiByte(program_code_page(), 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(program_code_page(), 0, text, -1, narrow.data(), n, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(n - 1));
    return narrow;
}

HANDLE win32_handle(int fd)
{
    if (fd == 0)
        return GetStdHandle(STD_INPUT_HANDLE);
    if (fd == 1)
        return GetStdHandle(STD_OUTPUT_HANDLE);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

int win32_descriptor(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

namespace {

wchar_t folded(char c)
{
    wchar_t wide[2] = {};
    char narrow[2] = {c, '\0'};
    if (MultiByteToWideChar(program_code_page(), 0, narrow, 1, wide, 1) != 1)
        return static_cast<unsigned char>(c);
    CharLowerBuffW(wide, 1);
    return wide[0];
}

}  // namespace

bool win32_name_match(const char *pattern, const char *name)
{
    // Iterative matcher: the last * seen is where a failed comparison resumes.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && folded(*pattern) == folded(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

namespace {

constexpr int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace

int64_t win32_unix_seconds(const FILETIME &time)
{
    int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return ticks / kTicksPerSecond - kEpochDifference;
}

FILETIME win32_file_time(int64_t seconds)
{
    uint64_t ticks = static_cast<uint64_t>((seconds + kEpochDifference) * kTicksPerSecond);
    FILETIME time {};
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}
