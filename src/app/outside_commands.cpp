#include "app/outside_commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <initializer_list>

#include "config/settings.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "app/run_program.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/system_words.h"

namespace {

// The argument vector as run_program takes it, ending in a null pointer.
std::vector<const char *> argv_pointers(const std::vector<std::string> &argv)
{
    std::vector<const char *> words;
    for (const std::string &w : argv)
        words.push_back(w.c_str());
    words.push_back(nullptr);
    return words;
}

char dos_command_text[200];

std::string trimmed(std::string text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

void outside_commands_reset()
{
    dos_command_text[0] = '\0';
}

std::string editor_command()
{
    std::string editor = trimmed(settings.editor);
    for (const char *variable : {"VISUAL", "EDITOR"}) {
        if (editor.empty())
            editor = trimmed(platform_getenv(variable));
    }
    return editor.empty() ? std::string(platform_default_editor()) : editor;
}

void run_editor()
{
    char answer[kPathFieldSize];
    copy_bounded(answer, path_base_name(settings.capfile), sizeof answer);
    if (!prompt_input("Run editor", "Edit which file?", answer, kPathFieldSize - 1, 50) || answer[0] == '\0')
        return;
    std::string file = path_join(program_dir, answer);
    if (!file_exists(file.c_str()) && file_exists(answer))
        file = answer;
    std::vector<std::string> argv = platform_editor_argv(editor_command().c_str(), file.c_str());
    run_program(argv_pointers(argv).data(), 0, nullptr);
}

void run_shell()
{
    std::vector<std::string> argv = platform_shell_argv(nullptr);
    run_program(argv_pointers(argv).data(), 0, platform_shell_preface());
}

void run_dos_command()
{
    if (!prompt_input(platform_words().shell_command, "Command to run:", dos_command_text, sizeof dos_command_text - 1, 60) ||
        dos_command_text[0] == '\0')
        return;
    std::vector<std::string> argv = platform_shell_argv(dos_command_text);
    run_program(argv_pointers(argv).data(), 1, "\r\n");
}
