#include "app/outside_commands.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "app/run_program.h"
#include "platform/process_env.h"

namespace {

char dos_command_text[200];

void shell_path(char *out, size_t size)
{
    if (!platform_getenv("SHELL", out, size) || trim_blanks(out)[0] == '\0')
        copy_bounded(out, "/bin/sh", size);
}

}  // namespace

void outside_commands_reset()
{
    dos_command_text[0] = '\0';
}

void run_editor()
{
    char answer[kPathMax];
    copy_bounded(answer, path_base_name(settings.capfile), sizeof answer);
    if (!prompt_input("Run editor", "Edit which file?", answer, kPathMax - 1, 50) || answer[0] == '\0')
        return;
    char file[kPathMax + 2];
    path_join(file, kPathMax, program_dir, answer);
    if (!file_exists(file) && file_exists(answer))
        copy_bounded(file, answer, kPathMax);
    // A name that starts with '-' would reach the editor as an option.
    if (file[0] == '-') {
        char relative[kPathMax + 8];
        snprintf(relative, sizeof relative, "./%s", file);
        copy_bounded(file, relative, sizeof file);
    }
    char editor[kPathMax];
    copy_bounded(editor, settings.editor, sizeof editor);
    if (trim_blanks(editor)[0] == '\0')
        copy_bounded(editor, "vi", sizeof editor);
    // The editor setting is the user's own command; the file only ever travels as $1.
    char script[kPathMax + 16];
    snprintf(script, sizeof script, "%s \"$1\"", trim_blanks(editor));
    const char *argv[] = {"/bin/sh", "-c", script, "sh", file, nullptr};
    run_program(argv, 0, nullptr);
}

void run_shell()
{
    char shell[kPathMax];
    shell_path(shell, sizeof shell);
    const char *argv[] = {shell, nullptr};
    run_program(argv, 0, "\r\nType exit to return to Kestrova.\r\n");
}

void run_dos_command()
{
    if (!prompt_input("DOS command", "Command to run:", dos_command_text, sizeof dos_command_text - 1, 60) ||
        dos_command_text[0] == '\0')
        return;
    char shell[kPathMax];
    shell_path(shell, sizeof shell);
    const char *argv[] = {shell, "-c", dos_command_text, nullptr};
    run_program(argv, 1, "\r\n");
}
