#include "platform/file_places.h"

#include <windows.h>

// A drive letter the system knows may hold no medium (an empty card reader): it is listed
// all the same, as Windows lists it, and changing to it says it is not ready.
std::vector<FilePlace> platform_file_places(const std::string &)
{
    std::vector<FilePlace> places;
    DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((drives & (1u << i)) == 0)
            continue;
        std::string label = {static_cast<char>('A' + i), ':'};
        places.push_back(FilePlace{label, label + "\\"});
    }
    return places;
}
