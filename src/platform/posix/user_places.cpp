#include "platform/user_places.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string env(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string base_dir(const char *variable, const std::string &home, const char *fallback)
{
    std::string value = env(variable);
    if (!value.empty() && value[0] == '/')
        return value;
    return home.empty() ? std::string() : home + fallback;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs: "$HOME/..." or an absolute path, as xdg-user-dirs
// writes it; anything else is passed over.
std::string user_download_dir(const std::string &config_home, const std::string &home)
{
    if (config_home.empty())
        return {};
    std::string file = config_home + "/user-dirs.dirs";
    FILE *f = fopen(file.c_str(), "re");
    if (f == nullptr)
        return {};
    std::string found;
    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
        const char *p = line + strspn(line, " \t");
        if (strncmp(p, "XDG_DOWNLOAD_DIR=\"", 18) != 0)
            continue;
        p += 18;
        const char *end = strchr(p, '"');
        if (end == nullptr)
            continue;
        std::string value(p, static_cast<size_t>(end - p));
        if (value.rfind("$HOME", 0) == 0 && !home.empty())
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/' && value.find('$') == std::string::npos)
            found = value;
    }
    fclose(f);
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

}  // namespace

UserPlaces platform_user_places()
{
    UserPlaces places;
    std::string home = env("HOME");
    if (home.empty() || home[0] != '/')
        home.clear();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string config_home = base_dir("XDG_CONFIG_HOME", home, "/.config");
    std::string state_home = base_dir("XDG_STATE_HOME", home, "/.local/state");
    if (!config_home.empty())
        places.config = config_home + "/kestrova";
    if (!state_home.empty())
        places.state = state_home + "/kestrova";
    places.downloads = user_download_dir(config_home, home);
    if (places.downloads.empty() && !home.empty())
        places.downloads = home + "/Downloads";
    places.home = home;
    return places;
}
