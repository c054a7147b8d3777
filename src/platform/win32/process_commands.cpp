#include "platform/process.h"

#include "platform/process_env.h"

namespace {

std::string trimmed(const std::string &s)
{
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string comspec()
{
    std::string shell = trimmed(platform_getenv("COMSPEC"));
    return shell.empty() ? std::string("cmd.exe") : shell;
}

}  // namespace

std::vector<std::string> platform_shell_argv(const char *command)
{
    if (command == nullptr)
        return {comspec()};
    return {comspec(), "/s", "/c", command};
}

std::vector<std::string> platform_editor_argv(const char *editor, const char *file)
{
    std::string command = trimmed(editor != nullptr ? editor : "");
    if (command.empty())
        command = platform_default_editor();
    // A Windows file name holds no quote, so the quoted name stays one word.
    return {comspec(), "/s", "/c", command + " \"" + (file != nullptr ? file : "") + "\""};
}

const char *platform_default_editor()
{
    return "notepad.exe";
}

const char *platform_shell_preface()
{
    return "\r\nType EXIT to return to Kestrova.\r\n";
}
