#include "platform/error_text.h"

#include <cstdio>

#include "platform/win32/text.h"

std::string platform_error_text(int error_code)
{
    wchar_t *text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(error_code), 0, reinterpret_cast<wchar_t *>(&text), 0,
                             nullptr);
    std::string result;
    if (n > 0 && text != nullptr)
        result = win32_narrow(text);
    LocalFree(text);
    // The system's texts end in ".\r\n"; a message line carries the words alone.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.' ||
                               result.back() == ' '))
        result.pop_back();
    if (result.empty()) {
        char fallback[32];
        snprintf(fallback, sizeof fallback, "error %d", error_code);
        result = fallback;
    }
    return result;
}
