// Where the program's own files are: its settings folder, its log folder, the default
// transfer folders and the settings file.
#pragma once

#include <string>

// The folder of the settings file, the dialing directory and the legacy files, with its
// trailing separator; empty for the current directory.
extern std::string program_dir;
// The usage log's folder, with its trailing separator (empty: the current directory).
extern std::string state_dir;
// The default download and upload folders.
extern std::string download_dir;
extern std::string upload_dir;
// What went wrong while the places were chosen ("Unable to use ...: reason; ..."), shown
// at start-up; empty when nothing did.
extern std::string places_notice;

// KESTROVA_HOME when set and not empty; else the executable's folder when it holds a
// KESTROVA.CFG (a portable copy); else the user's places (settings and directory in the
// config folder, the log in the state folder, made 0700 when missing). A place that cannot
// be used falls back to the current directory for this run, with places_notice set.
void program_dir_init();

// Every file in one folder, the transfer folders DOWNLOAD and UPLOAD inside it: the
// portable layout, for tests and for callers that already know the folder.
void program_dir_set(const char *dir);

// The settings file: program_dir + "KESTROVA.CFG" unless the command line names another.
extern std::string settings_path;
