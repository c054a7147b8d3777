#include "base/program_paths.h"

#include "base/file_messages.h"
#include "base/helpers.h"
#include "platform/filesystem.h"
#include "platform/process_env.h"
#include "platform/user_places.h"

std::string program_dir;
std::string state_dir;
std::string download_dir;
std::string upload_dir;
std::string places_notice;
std::string settings_path;

namespace {

std::string with_separator(std::string dir)
{
    if (!dir.empty() && !is_path_separator(dir.back()))
        dir += kPathSeparator;
    return dir;
}

// The folder with its separator, or empty (the current directory) and a notice when it
// cannot be made or written.
std::string usable_folder(const std::string &dir, const char *what)
{
    int code = 0;
    if (platform_make_private_dirs(dir.c_str(), &code))
        return with_separator(dir);
    if (!places_notice.empty())
        places_notice += "\n";
    places_notice += "Unable to use " + dir + " for " + what + ": " + error_reason(code) +
                     "; the current directory is used for this run.";
    return {};
}

}  // namespace

void program_dir_set(const char *dir)
{
    program_dir = with_separator(path_native(dir != nullptr ? dir : ""));
    state_dir = program_dir;
    download_dir = path_join(program_dir, "DOWNLOAD");
    upload_dir = path_join(program_dir, "UPLOAD");
}

void program_dir_init()
{
    places_notice.clear();
    std::string home = platform_getenv("KESTROVA_HOME");
    if (!home.empty()) {
        program_dir_set(home.c_str());
        return;
    }
    std::string exe = platform_executable_path();
    exe.resize(static_cast<size_t>(path_base_name(exe.c_str()) - exe.c_str()));
    if (!exe.empty() && file_exists(path_join(exe, "KESTROVA.CFG").c_str())) {
        program_dir_set(exe.c_str());
        return;
    }
    UserPlaces places = platform_user_places();
    if (places.config.empty()) {
        program_dir_set("");
        places_notice = "HOME is not set; the current directory is used for this run.";
        return;
    }
    program_dir = usable_folder(places.config, "settings");
    state_dir = places.state.empty() ? program_dir : usable_folder(places.state, "the usage log");
    download_dir = !places.downloads.empty() ? places.downloads : path_join(program_dir, "DOWNLOAD");
    upload_dir = !places.home.empty() ? places.home : path_join(program_dir, "UPLOAD");
}
