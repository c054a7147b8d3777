// The settings file (KESTROVA.CFG): the defaults, reading and writing, all driven by the
// settings table.
#pragma once

// Every field to its default; file names are built from program_dir.
void settings_defaults();

// 1 when the file was read (missing keys keep their values), 0 when it cannot be opened.
// The folders and files read are in this system's form (settings_native_paths).
int settings_load(const char *path);

// The folder and file settings with this system's separators, whichever system wrote them.
void settings_native_paths();

// 1 when the whole file was written; the old file is replaced only then. On failure
// *error_code (when given) receives the system's reason.
int settings_save(const char *path, int *error_code = nullptr);
