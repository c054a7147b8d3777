// Checks shared by the dialing-directory fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "dialdir/dial_directory.h"
#include "platform/data_protection.h"

// Supplies the scratch folder, the input file and the checks that the fuzz targets apply to the
// global directory and its saved file. The folder is made first, because it also redirects the
// configuration path before any password is protected. The checks report through fuzz_check, which
// prints the broken rule and aborts, so the fuzzer keeps the input that caused it.
inline void fuzz_check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "dialdir fuzz: %s\n", what);
        abort();
    }
}

// A folder of this process's own, which also holds the protection key, so fuzzing never
// touches the user's real key.
inline std::string fuzz_scratch_folder()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kestrova-fuzz-XXXXXX";
    fuzz_check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // Static because the exit handler captures nothing. It is constructed before atexit is called,
    // so it is destroyed only after the handler has used it.
    static std::string folder;
    folder = pattern;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    // Set before the reset, so that later key lookups start from the new folder.
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    platform_protection_reset();
    return pattern;
}

inline void fuzz_write(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    fuzz_check(f != nullptr, "scratch file");
    // An empty input still creates an empty file, and its data pointer, which may be null, is not
    // used.
    if (size > 0)
        fwrite(data, 1, size, f);
    fclose(f);
}

// The field as read (password_kept) is not compared: a save protects a plain one.
inline bool fuzz_same_entry(const DialEntry &a, const DialEntry &b)
{
    return strcmp(a.name, b.name) == 0 && strcmp(a.number, b.number) == 0 && a.baud == b.baud &&
           a.parity == b.parity && a.data == b.data && a.stop == b.stop && a.terminal == b.terminal &&
           a.protocol == b.protocol && a.echo == b.echo && a.addlf == b.addlf && a.strip == b.strip &&
           a.destbs == b.destbs && a.bsdel == b.bsdel && a.prefix == b.prefix &&
           strcmp(a.password, b.password) == 0 && strcmp(a.lastcall, b.lastcall) == 0 && a.calls == b.calls;
}

inline void fuzz_check_directory()
{
    fuzz_check(dialdir.count >= kDialEntriesMin && dialdir.count <= kDialEntriesMax, "count");
    fuzz_check(dialdir.entries.size() == static_cast<size_t>(dialdir.count), "count and entries disagree");
    for (const DialEntry &e : dialdir.entries) {
        fuzz_check(e.baud > 0, "baud");
        // strchr also finds the terminating zero, so a zero parity would pass without the first
        // test.
        fuzz_check(e.parity != '\0' && strchr("NEOMS", e.parity) != nullptr, "parity");
        fuzz_check(e.terminal >= 0 && e.terminal <= 4, "terminal");
        fuzz_check(e.protocol >= 0 && e.protocol <= 6, "protocol");
        fuzz_check(e.prefix >= 1 && e.prefix <= 3, "prefix");
        fuzz_check(strlen(e.name) <= kDialNameMax && strlen(e.number) <= kDialNumberMax, "name or number length");
        fuzz_check(strlen(e.password) <= kDialPasswordMax && strlen(e.lastcall) <= kDialLastCallMax,
                   "password or last call length");
        // A plain field need only begin with the password: "abcdef" kept for the password "abc"
        // passes, as it would after a cut to the length limit.
        fuzz_check(e.password_kept[0] == '\0' || platform_is_protected_text(e.password_kept) == 1 ||
                       strncmp(e.password_kept, e.password, strlen(e.password)) == 0,
                   "a plain field kept that is not the password");
    }
}

// Every 15th field of the written file is empty or in the protected form.
inline void fuzz_check_saved_passwords(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    fuzz_check(f != nullptr, "saved file missing");
    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, "entry=", 6) != 0)
            continue;
        char *field = line + 6;
        // Each step moves just past the next bar, so after 14 steps the pointer is at the start of
        // field 15. The bar after it is then overwritten to end the string there.
        for (int i = 0; i < 14; ++i) {
            field = strchr(field, '|');
            fuzz_check(field != nullptr, "a saved line with fewer fields");
            ++field;
        }
        char *end = strchr(field, '|');
        fuzz_check(end != nullptr, "a saved line with fewer fields");
        *end = '\0';
        fuzz_check(field[0] == '\0' || platform_is_protected_text(field) == 1, "a password saved in the clear");
    }
    fclose(f);
}
