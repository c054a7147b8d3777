#include "config/settings_file.h"

#include <cstdio>
#include <cstring>

#include "base/debug_trace.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "config/keyfile.h"
#include "config/names.h"
#include "config/setting_table.h"
#include "config/settings.h"
#include "platform/filesystem.h"

namespace {

bool is_on_word(const char *value)
{
    return equal_nocase(value, "on") || equal_nocase(value, "yes");
}

int read_on_off(const char *value)
{
    return (is_on_word(value) || parse_int(value, 0) > 0) ? 1 : 0;
}

int read_choice(const SettingDesc &d, const char *value)
{
    int index = (value[0] >= '0' && value[0] <= '9') ? parse_int(value, 0) : (is_on_word(value) ? 1 : 0);
    for (int i = 0; i < d.choice_count; ++i) {
        if (equal_nocase(value, d.choices[i]))
            return i;
    }
    return index;
}

void read_row(const KeyFile &kf, const SettingDesc &d)
{
    if (d.kind == SettingKind::no_connect || d.group == kSettingGroupMacros) {
        int count = d.kind == SettingKind::no_connect ? kNoConnectCount : kMacroCount;
        for (int i = 0; i < count; ++i) {
            char key[32];
            snprintf(key, sizeof key, "%s%d", d.key, i + 1);
            if (const char *value = keyfile_get(kf, key))
                copy_bounded(setting_text(settings, d, i), value, static_cast<size_t>(d.limit) + 1);
        }
        return;
    }
    const char *value = keyfile_get(kf, d.key);
    if (value == nullptr)
        return;
    switch (d.kind) {
    case SettingKind::string:
        copy_bounded(setting_text(settings, d), value, static_cast<size_t>(d.limit) + 1);
        break;
    case SettingKind::on_off:
        *setting_int(settings, d) = read_on_off(value);
        break;
    case SettingKind::choice:
        *setting_int(settings, d) = read_choice(d, value);
        break;
    case SettingKind::letter: {
        char c = value[0];
        *setting_text(settings, d) = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        break;
    }
    case SettingKind::number:
    case SettingKind::colour:
    case SettingKind::char_code:
    case SettingKind::long_number:
        *setting_int(settings, d) = parse_int(value, 0);
        break;
    case SettingKind::no_connect:
    case SettingKind::separator:
        break;
    }
}

void write_row(FILE *f, const SettingDesc &d)
{
    if (d.kind == SettingKind::no_connect || d.group == kSettingGroupMacros) {
        int count = d.kind == SettingKind::no_connect ? kNoConnectCount : kMacroCount;
        for (int i = 0; i < count; ++i)
            fprintf(f, "%s%d=\"%s\"\r\n", d.key, i + 1, setting_text(settings, d, i));
        return;
    }
    switch (d.kind) {
    case SettingKind::string:
        fprintf(f, "%s=\"%s\"\r\n", d.key, setting_text(settings, d));
        break;
    case SettingKind::on_off:
        fprintf(f, "%s=%s\r\n", d.key, on_off_name(*setting_int(settings, d) != 0));
        break;
    case SettingKind::letter:
        fprintf(f, "%s=\"%c\"\r\n", d.key, *setting_text(settings, d));
        break;
    case SettingKind::number:
    case SettingKind::choice:
    case SettingKind::colour:
    case SettingKind::char_code:
    case SettingKind::long_number:
        fprintf(f, "%s=%d\r\n", d.key, static_cast<int>(*setting_int(settings, d)));
        break;
    case SettingKind::no_connect:
    case SettingKind::separator:
        break;
    }
}

}  // namespace

void settings_defaults()
{
    memset(&settings, 0, sizeof settings);
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    for (size_t r = 0; r < count; ++r) {
        const SettingDesc &d = table[r];
        if (d.alias)
            continue;
        switch (d.kind) {
        case SettingKind::string:
            if (d.group == kSettingGroupMacros) {
                for (int i = 0; i < kMacroCount; ++i)
                    copy_bounded(setting_text(settings, d, i), d.default_text, d.field_size);
            } else if (d.default_base == DefaultBase::program_folder) {
                path_join(setting_text(settings, d), d.field_size, program_dir.c_str(), d.default_text);
            } else if (d.default_base == DefaultBase::state_folder) {
                path_join(setting_text(settings, d), d.field_size, state_dir.c_str(), d.default_text);
            } else if (d.default_base == DefaultBase::download_folder) {
                copy_bounded(setting_text(settings, d), download_dir.c_str(), d.field_size);
            } else if (d.default_base == DefaultBase::upload_folder) {
                copy_bounded(setting_text(settings, d), upload_dir.c_str(), d.field_size);
            } else {
                copy_bounded(setting_text(settings, d), d.default_text, d.field_size);
            }
            break;
        case SettingKind::no_connect:
            for (int i = 0; i < kNoConnectCount; ++i)
                copy_bounded(setting_text(settings, d, i), d.default_list[i], d.field_size);
            break;
        case SettingKind::letter:
            *setting_text(settings, d) = static_cast<char>(d.default_number);
            break;
        case SettingKind::separator:
            break;
        default:
            *setting_int(settings, d) = d.default_number;
            break;
        }
    }
}

int settings_load(const char *path)
{
    KeyFile kf;
    if (!keyfile_read(kf, path))
        return 0;
    if (kf.ignored_from >= 0)
        debug_trace("settings: %s: everything after byte %ld ignored (too long)", path, kf.ignored_from);
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    for (size_t r = 0; r < count; ++r) {
        if (table[r].kind != SettingKind::separator && !table[r].alias)
            read_row(kf, table[r]);
    }
    keyfile_free(kf);
    settings_validate();
    settings_native_paths();
    return 1;
}

void settings_native_paths()
{
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    for (size_t r = 0; r < count; ++r) {
        if (table[r].kind == SettingKind::string && table[r].default_base != DefaultBase::none && !table[r].alias)
            path_make_native(setting_text(settings, table[r]));
    }
}

int settings_save(const char *path, int *error_code)
{
    AtomicFileWriter out;
    if (error_code != nullptr)
        *error_code = 0;
    if (!out.open(path)) {
        if (error_code != nullptr)
            *error_code = out.error_code();
        return 0;
    }
    FILE *f = out.stream();
    fputs("; Kestrova 1.1 configuration\r\n", f);
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    for (size_t r = 0; r < count; ++r) {
        if (table[r].kind != SettingKind::separator && !table[r].alias)
            write_row(f, table[r]);
    }
    int ok = out.commit();
    if (!ok && error_code != nullptr)
        *error_code = out.error_code();
    return ok;
}
