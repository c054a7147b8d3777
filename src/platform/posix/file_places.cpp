/*
 * Builds the list of starting folders for choosing a file: home, the download folder, the root,
 * then mounted media. A folder enters only if it exists at that moment, except the root, which is
 * added unconditionally. Paths lose their trailing slashes first, so that later comparisons and
 * labels work on one spelling.
 */
#include "platform/file_places.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#if __has_include(<mntent.h>)
#include <mntent.h>
#define KESTROVA_HAVE_MNTENT 1
#endif

namespace {

bool is_folder(const std::string &path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string without_trailing_slash(std::string path)
{
    // The size test keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Device and inode together identify a folder, so a link to it or another spelling of its path
// still matches.
bool same_folder(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Removable media are mounted below these by udisks, by hand or by fstab.
bool is_media_mount(const char *dir)
{
    // Something must follow the root: "/mnt/disk" counts, "/mnt" does not.
    for (const char *root : {"/media/", "/run/media/", "/mnt/"})
        if (strncmp(dir, root, strlen(root)) == 0 && dir[strlen(root)] != '\0')
            return true;
    return false;
}

void add_mounted_media(std::vector<FilePlace> &places)
{
#ifdef KESTROVA_HAVE_MNTENT
    FILE *mounts = setmntent("/proc/self/mounts", "re");
    if (mounts == nullptr)
        return;
    while (const mntent *m = getmntent(mounts)) {
        std::string dir = without_trailing_slash(m->mnt_dir);
        if (!is_media_mount(dir.c_str()) || !is_folder(dir))
            continue;
        bool known = false;
        for (const FilePlace &p : places)
            known = known || p.path == dir;
        // The label is the last part of the path: "/media/usb/STICK" shows as "STICK".
        if (!known)
            places.push_back(FilePlace{dir.substr(dir.rfind('/') + 1), dir});
    }
    endmntent(mounts);
#else
    (void)places;
#endif
}

}  // namespace

std::vector<FilePlace> platform_file_places(const std::string &download_folder)
{
    std::vector<FilePlace> places;
    const char *home_value = getenv("HOME");
    // An unset or relative HOME becomes an empty string, which is_folder turns down.
    std::string home = home_value != nullptr && home_value[0] == '/' ? without_trailing_slash(home_value) : "";
    if (is_folder(home))
        places.push_back(FilePlace{"Home", home});
    std::string downloads = without_trailing_slash(download_folder);
    if (is_folder(downloads) && !(is_folder(home) && same_folder(downloads, home)))
        places.push_back(FilePlace{"Downloads", downloads});
    places.push_back(FilePlace{"/", "/"});
    add_mounted_media(places);
    return places;
}
