// The upload file selector: a path line, the current directory, the tagged files and the
// places to start from (the system's: drives on Windows; home, downloads, the root and
// mounted media elsewhere), with Tab moving between them.
#pragma once

#include <string>
#include <vector>

struct DirEntry {
    std::string name;
    int is_dir;
};

// The last scan: ".." first among the directories, directories before files, each group
// sorted without regard to case; "." and hidden names left out.
extern std::vector<DirEntry> dir_list;
void dir_scan(const char *directory);

// Runs the browser: the number of files tagged when the user pressed F10 to send them,
// 0 after Esc or with nothing tagged. Their paths are upload_selector_paths().
int upload_selector(int maximum_files);
const char *const *upload_selector_paths();

// The tagged paths of the last selector run (tests).
const std::vector<std::string> &upload_selector_tagged();
