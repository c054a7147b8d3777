// Shared set-up of the dialing-directory tests: a scratch folder that also holds the
// protection key (never the real home), and settings that differ from every default
// a short directory line gets, so the two kinds of default can be told apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/settings_file.h"
#include "base/program_paths.h"
#include "dialdir/dial_directory.h"
#include "dialdir/last_dial_list.h"
#include "platform/data_protection.h"
#include "temp_dir.h"

// Every field of an entry as one line, so a mismatch shows all of it.
std::string describe(const DialEntry &e);

// The "entry=" lines of a directory file's text, and the 15th field (the password) of one.
std::vector<std::string> entry_lines(const std::string &text);
std::string password_field(const std::string &line);

// Points the key at a folder of its own and forgets the key in memory.
void use_key_folder(const std::string &config_home);

class DialdirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_key_folder(dir.file("config"));
        setenv("HOME", dir.path().c_str(), 1);
        program_dir_set(dir.path().c_str());
        settings_defaults();
        settings.baud = 38400;
        settings.parity = 'E';
        settings.data = 7;
        settings.stop = 2;
        settings.terminal = 2;
        settings.echo = 1;
        settings.addlf = 1;
        settings.astriph = 1;
        settings.destbs = 0;
        settings.swapbs = 1;
        settings.defproto = 3;
        dialdir_reset();
        last_dial_list_clear();
    }

    void TearDown() override
    {
        dialdir_reset();
        platform_protection_reset();
    }

    std::string dir_file() const { return dir.file("KESTROVA.DIR"); }

    // Writes the text as the directory file and loads it.
    void load_text(const std::string &text)
    {
        write_file(dir_file(), text);
        dialdir_load(dir_file().c_str());
    }

    // The entry a short line "entry=" gets: the table's defaults, not the settings'.
    static DialEntry line_defaults()
    {
        DialEntry e;
        dialentry_blank(e);
        e.baud = settings.baud;
        e.parity = 'N';
        e.data = 8;
        e.stop = 1;
        e.terminal = 1;
        e.protocol = 6;
        e.echo = e.addlf = e.strip = 0;
        e.destbs = 1;
        e.bsdel = 0;
        e.prefix = 1;
        return e;
    }

    TempDir dir;
};
