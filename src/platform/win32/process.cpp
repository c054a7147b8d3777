#include "platform/process.h"

#include <cstring>

#include "platform/win32/text.h"

namespace {

// One argument as the C runtime splits a command line: quotes around words with blanks,
// backslashes doubled only before a quote.
void append_quoted(std::wstring &line, const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// cmd.exe does not split its line by the C runtime's rules: after /s /c it keeps what is
// between the outer quotes exactly as it stands.
std::wstring command_line(const char *const *argv)
{
    std::wstring line;
    for (int i = 0; argv[i] != nullptr; ++i) {
        if (i > 0)
            line += L' ';
        std::wstring arg = win32_wide(argv[i]);
        if (i > 0 && _stricmp(argv[i - 1], "/c") == 0)
            line += L"\"" + arg + L"\"";
        else
            append_quoted(line, arg);
    }
    return line;
}

}  // namespace

int platform_run_child(const char *const *argv, int in_fd, int out_fd)
{
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
        return -1;
    std::wstring line = command_line(argv);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = win32_handle(in_fd);
    startup.hStdOutput = win32_handle(out_fd);
    startup.hStdError = win32_handle(out_fd);
    PROCESS_INFORMATION child {};
    // Ctrl-C is the child's while it runs.
    SetConsoleCtrlHandler(nullptr, TRUE);
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    int result = -1;
    if (started) {
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(child.hProcess, &code))
            result = static_cast<int>(code & 0x7FFFFFFF);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    SetConsoleCtrlHandler(nullptr, FALSE);
    return result;
}

int platform_process_exists(long pid)
{
    if (pid <= 0)
        return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED ? 1 : 0;  // another user's is still one
    DWORD code = 0;
    bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended ? 0 : 1;
}
