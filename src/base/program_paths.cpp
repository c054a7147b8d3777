#include "base/program_paths.h"

#include <cstring>

#include "base/helpers.h"
#include "platform/process_env.h"

char program_dir[kPathMax];
char settings_path[kPathMax];

void program_dir_set(const char *dir)
{
    copy_bounded(program_dir, dir, sizeof program_dir);
    path_add_separator(program_dir, sizeof program_dir);
}

void program_dir_init()
{
    char home[kPathMax];
    if (platform_getenv("KESTROVA_HOME", home, sizeof home) && home[0] != '\0') {
        program_dir_set(home);
        return;
    }
    char exe[1024];
    if (!platform_executable_path(exe, sizeof exe)) {
        program_dir[0] = '\0';  // relative names then resolve against the current directory
        return;
    }
    *path_base_name(exe) = '\0';
    if (strlen(exe) >= sizeof program_dir) {
        program_dir[0] = '\0';  // a cut path would name some other directory
        return;
    }
    copy_bounded(program_dir, exe, sizeof program_dir);
}
