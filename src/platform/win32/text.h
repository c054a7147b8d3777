// Texts between the program's 8-bit code page 437 and the wide strings of the Win32 calls,
// and descriptors as the handles they stand for.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The program's texts are code page 437; the console and the file system speak UTF-16.
std::wstring win32_wide(const char *text);
std::string win32_narrow(const wchar_t *text);

// A descriptor of the platform headers is the handle's value (handles fit in 32 bits);
// 0 and 1 are standard input and output.
HANDLE win32_handle(int fd);
int win32_descriptor(HANDLE handle);

// Milliseconds on the 64-bit tick, for deadlines.
inline uint64_t win32_now_ms()
{
    return GetTickCount64();
}

// * and ? matched without regard to case (in code page 437's upper and lower case letters).
bool win32_name_match(const char *pattern, const char *name);

// Seconds since 1970 and the 100 ns steps since 1601 of FILETIME.
int64_t win32_unix_seconds(const FILETIME &time);
FILETIME win32_file_time(int64_t seconds);
