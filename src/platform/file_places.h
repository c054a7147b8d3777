// The places a user picks files from: on Windows the drives that exist, elsewhere the
// home folder, the download folder, the root and the media mounted now.
#pragma once

#include <string>
#include <vector>

struct FilePlace {
    std::string label;  // what a list shows: "C:", "Home", "Downloads", "/", a medium's name
    std::string path;   // the folder itself
};

// In the system's order. Each is a folder that exists now, but for a drive letter without
// a medium in it (Windows lists every letter in use). download_folder is the program's
// download folder, left out when it is missing or is the home folder; Windows lists drives
// only.
std::vector<FilePlace> platform_file_places(const std::string &download_folder);
