// Where the program's own files are: its directory and its settings file.
#pragma once

constexpr int kPathMax = 260;  // 259 characters and the terminator

// The directory with its trailing separator.
extern char program_dir[kPathMax];

// From KESTROVA_HOME when set and not empty, else from the executable's path.
void program_dir_init();

// For tests and for callers that already know the directory.
void program_dir_set(const char *dir);

// The settings file: program_dir + "KESTROVA.CFG" unless the command line names another.
extern char settings_path[kPathMax];
