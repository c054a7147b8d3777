// Small string, path, file and time helpers shared by every subsystem. Texts are 8-bit
// and NUL-terminated; every helper that writes text writes into a buffer of the stated
// size and always terminates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/filesystem.h"

void copy_bounded(char *dest, const char *src, size_t size);
char *trim_blanks(char *text);
int equal_nocase(const char *a, const char *b);
int contains_nocase(const char *text, const char *pattern);

// The separator this system appends; both '/' and '\' are recognised everywhere.
inline const char &kPathSeparator = kPlatformPathSeparator;
bool is_path_separator(char c);
// Every separator of the path, '/' or '\', written as this system's own: what is shown or
// stored is in one form, and a path from a file the other system wrote is understood.
void path_make_native(char *path);
std::string path_native(std::string path);

size_t path_add_separator(char *path, size_t size);
// dir + separator + name, or name alone when it is absolute or dir is empty. The form with
// a buffer cuts to size - 1 (for fields of a fixed width); the other never cuts.
void path_join(char *dest, size_t size, const char *dir, const char *name);
std::string path_join(const std::string &dir, const char *name);
const char *path_base_name(const char *path);
// The path up to and with its last separator (what path_base_name leaves out).
std::string path_folder(const char *path);
char *path_base_name(char *path);

// The text with every control character (0x00-0x1F, 0x7F) written as \xHH, for a log
// line that must not carry bytes from the line raw.
std::string escape_controls(const char *text);

int file_exists(const char *path);
int dir_exists(const char *path);
int64_t file_size(const char *path);
int64_t disk_free(const char *path);

void duration_text(char *dest, long seconds);  // at least 9 characters
void time_text(char *dest);                   // at least 9 characters
void date_text(char *dest);                   // at least 11 characters

int parse_int(const char *text, int fallback);

// The text with every line longer than width broken at its last blank that fits (the blank
// dropped); a word longer than a whole line is broken where the line ends. Line feeds stay.
std::string word_wrap(const char *text, int width);
