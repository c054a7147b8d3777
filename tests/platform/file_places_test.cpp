// The places the upload selector offers on POSIX: the home folder, the download folder and
// the root, each only when it is there, then the media mounted now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_places.h"
#include "temp_dir.h"

namespace {

// HOME for the test's length.
class HomeFolder {
public:
    // The old value is copied before setenv runs, since the pointer from getenv may not survive
    // the change.
    explicit HomeFolder(const std::string &path)
    {
        const char *old = getenv("HOME");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("HOME", path.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if there was none.
    ~HomeFolder()
    {
        if (had_)
            setenv("HOME", old_.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    // Tells an unset HOME from an empty one, which old_ alone could not.
    bool had_ = false;
    std::string old_;
};

// Writes each place as "label=path" with a space after it, at most count of them, so one
// comparison checks labels, paths and order.
std::string shown(const std::vector<FilePlace> &places, size_t count)
{
    std::string text;
    for (size_t i = 0; i < places.size() && i < count; ++i)
        text += places[i].label + "=" + places[i].path + " ";
    return text;
}

}  // namespace

TEST(FilePlaces, HomeDownloadsAndTheRootWhenTheyAreThere)
{
    TempDir dir;
    std::string home = dir.file("home");
    std::string downloads = dir.file("home/Downloads");
    std::string elsewhere = dir.file("dl");
    // Makes the home folder too, as the parent of Downloads.
    std::filesystem::create_directories(downloads);
    std::filesystem::create_directories(elsewhere);
    // A slash at the end is dropped, and "home/." counts as the home folder, so it is not offered
    // twice. A missing or relative HOME only loses its own entry.
    struct Case {
        const char *name;
        std::string home_variable;
        std::string download_folder;
        std::string first;  // the places before the mounted media
    } cases[] = {
        {"all three", home, downloads, "Home=" + home + " Downloads=" + downloads + " /=/ "},
        {"downloads elsewhere, with a slash", home + "/", elsewhere + "/",
         "Home=" + home + " Downloads=" + elsewhere + " /=/ "},
        {"no download folder", home, dir.file("missing"), "Home=" + home + " /=/ "},
        {"the download folder is home", home, home + "/.", "Home=" + home + " /=/ "},
        {"home missing", dir.file("gone"), downloads, "Downloads=" + downloads + " /=/ "},
        {"home relative", "home", downloads, "Downloads=" + downloads + " /=/ "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeFolder scoped(c.home_variable);
        std::vector<FilePlace> places = platform_file_places(c.download_folder);
        // One space ends each place, so the spaces give their number: 3 for "all three", 2 without
        // a download folder. This needs a scratch path without spaces.
        size_t fixed = static_cast<size_t>(std::count(c.first.begin(), c.first.end(), ' '));
        ASSERT_GE(places.size(), fixed);
        EXPECT_EQ(shown(places, fixed), c.first);
        // What is mounted depends on the machine and may be nothing, so only the form of these
        // entries is checked.
        for (size_t i = fixed; i < places.size(); ++i) {
            const std::string &path = places[i].path;
            EXPECT_TRUE(path.rfind("/media/", 0) == 0 || path.rfind("/run/media/", 0) == 0 || path.rfind("/mnt/", 0) == 0)
                << path;
            EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
            // The label is the last part of the path: "/media/disk" would be shown as "disk".
            EXPECT_EQ(places[i].label, path.substr(path.rfind('/') + 1));
        }
    }
}
