// Where the program's own files are: its directory and its settings file.
#pragma once

#include <string>

// The directory with its trailing separator; empty when it cannot be told, so that
// relative names resolve against the current directory.
extern std::string program_dir;

// From KESTROVA_HOME when set and not empty, else from the executable's path.
void program_dir_init();

// For tests and for callers that already know the directory.
void program_dir_set(const char *dir);

// The settings file: program_dir + "KESTROVA.CFG" unless the command line names another.
extern std::string settings_path;
