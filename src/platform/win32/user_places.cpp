#include "platform/user_places.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/text.h"

namespace {

std::string known_folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::string result;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK && path != nullptr)
        result = win32_narrow(path);
    CoTaskMemFree(path);
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();
    return result;
}

std::string inside(const std::string &folder, const char *name)
{
    return folder.empty() ? std::string() : folder + "\\" + name;
}

}  // namespace

// Roaming application data for the settings and the directory (they follow the user),
// local application data for the logs, and the shell's own Downloads and profile folders.
UserPlaces platform_user_places()
{
    UserPlaces places;
    places.config = inside(known_folder(FOLDERID_RoamingAppData), "Kestrova");
    places.state = inside(known_folder(FOLDERID_LocalAppData), "Kestrova");
    places.downloads = known_folder(FOLDERID_Downloads);
    places.home = known_folder(FOLDERID_Profile);
    return places;
}
