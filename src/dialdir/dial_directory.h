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
// Room for a device's stable name (/dev/serial/by-id/usb-...) and a long address.
constexpr int kDialNumberMax = 127;
constexpr int kDialPasswordMax = 23;
constexpr int kDialLastCallMax = 11;
constexpr int kDialTermTypeMax = 40;  // as long as telnet's terminal type may be
constexpr int kDialScriptMax = 127;   // a script's name in the scripts folder, or its path

// The flow control of a direct-line entry (a device as its number); none unless asked,
// since hardware flow on a three-wire cable lets nothing through.
enum DirectFlow { direct_flow_none = 0, direct_flow_hard = 1, direct_flow_soft = 2 };
constexpr int kDirectFlowCount = 3;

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
    // The terminal type a network call gives the host in place of the emulation's own; the
    // 19th field, empty (the emulation's) in files written before it.
    char termtype[kDialTermTypeMax + 1];
    // DirectFlow, for an entry whose number is a device; the 20th field, none in files
    // written before it.
    int32_t flow;
    // The Lua script run once the entry's call is up (the auto-login): a name in the scripts
    // folder or a path; the 21st field, written only when set.
    char script[kDialScriptMax + 1];
    // The password field exactly as it was read (plain or protected). It is written back
    // unchanged when the password cannot be protected now, and while `password` stays
    // empty because this machine cannot open it. Setting a new password clears it
    // (dialentry_set_password does).
    char password_kept[kProtectedTextSize];
};

struct DialDirectory {
    std::vector<DialEntry> entries;  // room for kDialEntriesMax is reserved once
    int count;                       // == entries.size(), at most kDialEntriesMax
    std::string dir_path;            // empty: bound to no file
    bool marked[kDialEntriesMax];
    // What the last dialdir_save could not do, for the screen to say: the failure
    // ("Unable to write <path>: <reason>", empty when written) and why passwords could
    // not be protected (empty when they were). report_pending is set by every save.
    bool lines_ignored;  // the file went on after kDialEntriesMax entries; the rest was not read
    std::string save_failure;
    std::string protection_problem;
    bool report_pending;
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
// the entries in memory are then as they were. Passwords are written only protected;
// when the key cannot be used, every password field is written exactly as it was read
// (a password that was never in the file is left out, never written plain).
int dialdir_save();

// 1 when a newly typed password can be protected; 0 with the reason in reason.
int dialdir_can_protect(std::string &reason);

// The blank entry, from the current settings.
void dialentry_blank(DialEntry &entry);

// 1 when the number is a device to open as a direct line rather than a number for the
// modem or a network address: a path ("/dev/ttyUSB0", "./ttyX", "../ttyX", "\\.\COM5").
int dialentry_number_is_device(const char *number);

// 1 when both the name and the number are empty (a placeholder line).
int dialentry_is_empty(const DialEntry &entry);

// Sets the plain password (cut to its length) and forgets the field as read, unless the
// password is the one it already has.
void dialentry_set_password(DialEntry &entry, const char *password);

// Reads the text behind "entry=" of one directory line into the entry.
void dialentry_parse(DialEntry &entry, const char *fields);

// Keeps only what a terminfo name is made of (letters, digits, '-', '+', '.', '_'), so
// that nothing else reaches a host's TERM.
void dialentry_clean_terminal_type(char *text);

// Replaces every '|', CR and LF in the text by '/'.
void dialdir_clean_text(char *text);
