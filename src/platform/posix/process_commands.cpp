#include "platform/process.h"

#include <cstdlib>

namespace {

std::string trimmed(const char *text)
{
    std::string s = text != nullptr ? text : "";
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> platform_shell_argv(const char *command)
{
    std::string shell = trimmed(getenv("SHELL"));
    if (shell.empty())
        shell = "/bin/sh";
    if (command == nullptr)
        return {shell};
    return {shell, "-c", command};
}

std::vector<std::string> platform_editor_argv(const char *editor, const char *file)
{
    std::string command = trimmed(editor);
    if (command.empty())
        command = platform_default_editor();
    std::string name = file != nullptr ? file : "";
    // A name that starts with '-' would reach the editor as an option.
    if (!name.empty() && name[0] == '-')
        name = "./" + name;
    // The editor setting is the user's own command; the file only ever travels as $1.
    return {"/bin/sh", "-c", command + " \"$1\"", "sh", name};
}

const char *platform_default_editor()
{
    return "vi";
}

const char *platform_shell_preface()
{
    return "\r\nType exit to return to Kestrova.\r\n";
}
