// The dialing directory: its entries, the one loaded directory and its text file
// (KESTROVA.DIR: two comment lines, then one "entry=" line of '|'-separated fields each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data_protection.h"

constexpr int kDialEntriesMax = 999;
constexpr int kDialEntriesMin = 20;   // a load or an import leaves at least this many
constexpr int kDialNameMax = 25;
constexpr int kDialNumberMax = 39;
constexpr int kDialPasswordMax = 23;
constexpr int kDialLastCallMax = 11;

struct DialEntry {
    char name[kDialNameMax + 1];
    char number[kDialNumberMax + 1];
    int32_t baud;
    char parity;       // N, E, O, M or S
    int32_t data;
    int32_t stop;
    int32_t terminal;  // Emulation index 0..4
    int32_t protocol;  // Protocol index 0..6
    int32_t echo;
    int32_t addlf;
    int32_t strip;
    int32_t destbs;
    int32_t bsdel;
    int32_t prefix;    // 1 dpref, 2 dpref2, 3 dpref3
    char password[kDialPasswordMax + 1];  // plain, in memory only
    char lastcall[kDialLastCallMax + 1];  // MM-DD-YY or empty
    int32_t calls;
    int32_t charset;   // RemoteCharset; the 18th field, CP437 in files written before it
    // A protected password that this machine cannot open, exactly as it was read; it is
    // written back unchanged while `password` stays empty. Whoever sets a new password
    // clears it (dialentry_set_password does).
    char password_kept[kProtectedTextSize];
};

struct DialDirectory {
    std::vector<DialEntry> entries;  // room for kDialEntriesMax is reserved once
    int count;                       // == entries.size(), at most kDialEntriesMax
    std::string dir_path;            // empty: bound to no file
    bool marked[kDialEntriesMax];
};

extern DialDirectory dialdir;

// An empty directory bound to no file, no marks; for tests and before the first load.
void dialdir_reset();

// Replaces the directory with the file's entries (none when it cannot be read), padded
// with blank entries to kDialEntriesMin; the path becomes dir_path. Marks are cleared.
void dialdir_load(const char *path);

// Appends blank entries until count is n (at most kDialEntriesMax); returns the count.
int dialdir_grow(int n);

// Writes every entry to dir_path through a temporary file that replaces the old one only
// when complete. 1 when written; 0 when the file cannot be written, and the old file and
// the entries in memory are then as they were. Passwords are written only protected; one
// that cannot be protected here (no usable key) is left out of the file, never written
// plain.
int dialdir_save();

// The blank entry, from the current settings.
void dialentry_blank(DialEntry &entry);

// 1 when both the name and the number are empty (a placeholder line).
int dialentry_is_empty(const DialEntry &entry);

// Sets the plain password (cut to its length) and forgets any kept protected one.
void dialentry_set_password(DialEntry &entry, const char *password);

// Reads the text behind "entry=" of one directory line into the entry.
void dialentry_parse(DialEntry &entry, const char *fields);

// Replaces every '|', CR and LF in the text by '/'.
void dialdir_clean_text(char *text);
