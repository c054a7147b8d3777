#include "ui/dos_functions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/widgets.h"
#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "ui/file_viewer.h"
#include "platform/directory.h"
#include "platform/file_ops.h"
#include "platform/system_words.h"

namespace {

constexpr int kInputMax = 259;
constexpr int kFieldWidth = 60;

void change_directory()
{
    // One buffer serves as both the suggested text and the reply, so the prompt opens on the
    // current directory.
    char answer[kInputMax + 1];
    platform_current_dir(answer, sizeof answer);
    if (!prompt_input("Change directory", "New current directory:", answer, kInputMax, kFieldWidth))
        return;
    if (!platform_change_dir(answer))
        message_wait("Change directory", "That directory does not exist.");
}

void delete_file()
{
    char answer[kInputMax + 1] = "";
    if (!prompt_input("Delete a file", "File to delete:", answer, kInputMax, kFieldWidth) || answer[0] == '\0')
        return;
    // Holds the longest question: 7 characters of "Delete ", up to 259 of name, the question mark
    // and the terminator make 268.
    char question[340];
    // The question shows just the last part of the path, while the deletion below uses the path as
    // typed.
    snprintf(question, sizeof question, "Delete %s?", path_base_name(answer));
    if (ask_yes_no(question, 0) != 1)
        return;
    if (!platform_delete_file(answer))
        message_wait("Delete a file", "Unable to delete that file.");
}

// What the user asked for, split into the folder to read and the pattern its names must match.
void split_wanted(const char *asked, std::string &folder, std::string &pattern)
{
    const char *cut = nullptr;
    for (const char *p = asked; *p != '\0'; ++p)
        if (is_path_separator(*p))
            cut = p;
    // assign(count, char): g++ 12 at -O2 misreads assigning a short literal (-Wrestrict).
    if (cut == nullptr) {
        folder.assign(1, '.');
        pattern = asked;
    } else {
        folder.assign(asked, static_cast<size_t>(cut - asked));
        if (folder.empty())
            folder.assign(1, kPathSeparator);
        pattern = cut + 1;
    }
}

void list_directory()
{
    char answer[kInputMax + 1] = "*.*";
    if (!prompt_input("List directory", "Directory or file specification:", answer, kInputMax, kFieldWidth))
        return;
    std::string path;
    // No cleanup is needed on failure, because the writer removes its own partial file.
    if (!dos_write_listing(answer, path))
        return;
    view_file(path.c_str());
    // The temporary file belongs to this function once written, and it must outlast the viewer
    // call above.
    platform_delete_file(path.c_str());
}

void rename_file()
{
    char from[kInputMax + 1] = "";
    if (!prompt_input("Rename a file", "Rename which file?", from, kInputMax, kFieldWidth) || from[0] == '\0')
        return;
    char to[kInputMax + 1] = "";
    if (!prompt_input("Rename a file", "New name:", to, kInputMax, kFieldWidth) || to[0] == '\0')
        return;
    // Both names go on as typed; the folder of the first is not added to the second.
    if (!platform_rename_file(from, to))
        message_wait("Rename a file", "Unable to rename that file.");
}

void view_a_file()
{
    char answer[kInputMax + 1] = "";
    if (!prompt_input("View a file", "View which file?", answer, kInputMax, kFieldWidth) || answer[0] == '\0')
        return;
    view_file(answer);
}

void free_space()
{
    char here[340];
    if (!platform_current_dir(here, sizeof here))
        copy_bounded(here, ".", sizeof here);
    int64_t free_bytes = disk_free(nullptr);
    char text[420];
    // A negative count means the query failed, whereas zero is a real answer and is printed as
    // such.
    if (free_bytes < 0)
        snprintf(text, sizeof text, "The free space cannot be determined\n(%s)", here);
    else
        snprintf(text, sizeof text, "%" PRId64 " bytes free on the current drive\n(%s)", free_bytes, here);
    message_wait("Free disk space", text);
}

}  // namespace

int dos_write_listing(const char *wanted, std::string &path)
{
    // The 8 spare bytes leave room for a separator, "*.*" and the terminator after the longest
    // prompt answer.
    char asked[kInputMax + 8];
    copy_bounded(asked, wanted, sizeof asked);
    if (dir_exists(asked)) {
        path_add_separator(asked, sizeof asked);
        size_t len = strlen(asked);
        copy_bounded(asked + len, "*.*", sizeof asked - len);
    }
    std::string folder, pattern;
    split_wanted(asked, folder, pattern);

    std::vector<std::string> lines;
    lines.reserve(256);
    // The pattern is empty when the request ends in a separator but names no existing directory.
    // Nothing is read then, and the listing is still written with no rows, as it is for a folder
    // that cannot be opened.
    if (!pattern.empty()) {
        PlatformDir *dir = platform_dir_open(folder.c_str());
        PlatformDirEntry e;
        while (dir != nullptr && platform_dir_next(dir, &e)) {
            // The entry for the folder itself is left out, but ".." is kept if the pattern matches
            // it.
            if (strcmp(e.name, ".") == 0 || !platform_wildcard_match(pattern.c_str(), e.name))
                continue;
            char line[120];
            const LocalTime &t = e.modified;
            if (e.is_directory)
                snprintf(line, sizeof line, "%-40.40s     <DIR>   %02d-%02d-%04d %02d:%02d", e.name, t.month, t.day,
                         t.year, t.hour, t.minute);
            else
                snprintf(line, sizeof line, "%-40.40s %11llu  %02d-%02d-%04d %02d:%02d", e.name,
                         static_cast<unsigned long long>(e.size), t.month, t.day, t.year, t.hour, t.minute);
            lines.push_back(line);
        }
        platform_dir_close(dir);
    }

    // Created after the folder has been read, so a listing of the temporary folder does not
    // include its own file.
    FileHandle f(platform_temp_file("ksdir", path));
    if (!f)
        return 0;
    fprintf(f.get(), " Directory of %s\r\n\r\n", asked);
    for (const std::string &line : lines)
        fprintf(f.get(), " %s\r\n", line.c_str());
    fprintf(f.get(), "\r\n %d file(s)     %lld bytes free\r\n", static_cast<int>(lines.size()),
            static_cast<long long>(disk_free(nullptr)));
    bool ok = ferror(f.get()) == 0;
    // Closing can still report a failed write of buffered data. The call stands left of && so that
    // the file is closed even after an earlier error, and before the deletion below.
    ok = file_close(f) && ok;
    if (!ok) {
        platform_delete_file(path.c_str());
        path.clear();
        return 0;
    }
    return 1;
}

void dos_functions_menu()
{
    static const char *const items[] = {"&Change directory", "&Delete a file", "&List directory", "&Rename a file",
                                        "&View a file",      "&Free disk space", "e&Xit"};
    switch (menu_choose(platform_words().file_functions, items, 7, 0, nullptr)) {
    case 0:
        change_directory();
        break;
    case 1:
        delete_file();
        break;
    case 2:
        list_directory();
        break;
    case 3:
        rename_file();
        break;
    case 4:
        view_a_file();
        break;
    case 5:
        free_space();
        break;
    default:
        break;
    }
}
