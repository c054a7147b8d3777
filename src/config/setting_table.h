// The one descriptor table of the settings: it drives the defaults, the settings file's
// reader and writer, and the setup pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/settings.h"

enum class SettingKind {
    string,      // key="text"
    on_off,      // key=On / key=Off
    number,      // key=n
    choice,      // key=n, the index into its names
    colour,      // key=n, 0..15
    char_code,   // key=n, 0 for none
    letter,      // key="c"
    long_number, // key=n, edited on the Comm Parameters screen only
    no_connect,  // busy1..busy4
    separator,   // a blank line on a setup page; nothing in the file
};

// Where a default text comes from: the text itself, the text in one of the program's
// folders, or the default download or upload folder (the text then unused).
enum class DefaultBase { none, program_folder, state_folder, download_folder, upload_folder };

struct SettingDesc {
    int group;            // 0 serial line, 1..7 setup pages, 8 the macros
    const char *key;      // for no_connect the key prefix "busy"
    SettingKind kind;
    size_t offset;        // of the field inside Settings
    size_t field_size;    // bytes of the field (one text for no_connect and macros)
    int limit = 0;        // the longest text, the largest number; 0 where it does not apply
    const char *label = nullptr;  // setup menu label
    const char *const *choices = nullptr;
    int choice_count = 0;
    int default_number = 0;
    const char *default_text = nullptr;
    DefaultBase default_base = DefaultBase::none;
    bool alias = false;   // names a setting that an earlier row owns; not read or written again
    const char *const *default_list = nullptr;  // the no_connect texts
    // The call holds a value of its own (Session), taken from the default at its start and
    // changed by dialling and the toggles; session_offset is its field inside Session.
    bool per_call = false;
    size_t session_offset = 0;
};

constexpr int kSettingGroupSerial = 0;
constexpr int kSettingGroupMacros = 8;
constexpr int kMacroCount = 10;
constexpr int kNoConnectCount = 4;

extern const char *const kColourNames[16];

const SettingDesc *setting_table(size_t *count);
const SettingDesc *setting_find(const char *key);  // by key, without regard to case

// Typed access to the field a row names.
int32_t *setting_int(Settings &s, const SettingDesc &d);
char *setting_text(Settings &s, const SettingDesc &d, int index = 0);
