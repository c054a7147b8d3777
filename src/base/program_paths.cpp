#include "base/program_paths.h"

#include "base/helpers.h"
#include "platform/process_env.h"

std::string program_dir;
std::string settings_path;

void program_dir_set(const char *dir)
{
    program_dir = dir != nullptr ? dir : "";
    if (!program_dir.empty() && !is_path_separator(program_dir.back()))
        program_dir += kPathSeparator;
}

void program_dir_init()
{
    std::string home = platform_getenv("KESTROVA_HOME");
    if (!home.empty()) {
        program_dir_set(home.c_str());
        return;
    }
    std::string exe = platform_executable_path();
    exe.resize(static_cast<size_t>(path_base_name(exe.c_str()) - exe.c_str()));
    program_dir = exe;
}
