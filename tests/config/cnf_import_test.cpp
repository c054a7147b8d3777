#include <gtest/gtest.h>

#include <string>

#include "config/cnf_import.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "temp_dir.h"

namespace {

class CnfImport : public ::testing::Test {
protected:
    int import(const std::string &text)
    {
        program_dir_set("/opt/kestrova/");
        settings_defaults();
        write_file(dir.file("LEGACY.CNF"), text);
        return cnf_import(dir.file("LEGACY.CNF").c_str());
    }
    TempDir dir;
};

}  // namespace

TEST_F(CnfImport, NumbersAndSwitchesByTheLegacyRules)
{
    struct Case {
        const char *text;
        int32_t Settings::*field;
        int expected;
    } cases[] = {
        {"baud=11520", &Settings::baud, 115200},   {"baud=200", &Settings::baud, 115200},
        {"baud=57600", &Settings::baud, 57600},    {"port=9", &Settings::port, 1},
        {"port=4", &Settings::port, 4},            {"port=0", &Settings::port, 1},
        {"echo=yes", &Settings::echo, 0},          {"echo=1", &Settings::echo, 0},
        {"echo=ON", &Settings::echo, 1},           {"destbs=off", &Settings::destbs, 0},
        {"statline=2", &Settings::statline, 1},    {"statline=on", &Settings::statline, 1},
        {"statline=off", &Settings::statline, 0},  {"statline=0", &Settings::statline, 0},
        {"swapbs=1", &Settings::swapbs, 1},        {"swapbs=5", &Settings::swapbs, 0},
        {"data=7", &Settings::data, 7},            {"data=6", &Settings::data, 8},
        {"stop=2", &Settings::stop, 2},            {"stop=3", &Settings::stop, 1},
        {"terminal=3", &Settings::terminal, 1},    {"scrollback=10", &Settings::scrollback, 2000},
        {"dtime=x", &Settings::dtime, 0},          {"mbar=20", &Settings::mbar, 4},
        {"defbg=12", &Settings::defbg, 4},         {"apacechr=62", &Settings::apacechr, 62},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(import(std::string(c.text) + "\r\n"), 1);
        EXPECT_EQ(settings.*c.field, c.expected) << c.text;
    }
}

TEST_F(CnfImport, TerminalColoursAreRepaired)
{
    import("deffg=9\ndefbg=9\n");
    EXPECT_EQ(settings.deffg, 9);
    EXPECT_EQ(settings.defbg, 1);
    import("deffg=3\ndefbg=11\n");
    EXPECT_EQ(settings.deffg, 7);
    EXPECT_EQ(settings.defbg, 0);
    import("deffg=-1\ndefbg=999\n");  // garbage keeps inside the palette
    EXPECT_GE(settings.deffg, 0);
    EXPECT_LE(settings.deffg, 15);
    EXPECT_GE(settings.defbg, 0);
    EXPECT_LE(settings.defbg, 7);
}

TEST_F(CnfImport, TextsParityAndDirectories)
{
    import("parity=x\nminit=" + std::string(200, 'i') + "\nbusy4=LINE IN USE\nansback=\"Kestrova user\"\n"
           "capfile=other.cap\n");
    EXPECT_EQ(settings.parity, 'X');  // taken as it is; only the settings file validates it
    EXPECT_EQ(std::string(settings.minit), std::string(127, 'i'));
    EXPECT_STREQ(settings.busy[3], "LINE IN USE");
    EXPECT_STREQ(settings.busy[0], "NO CARRIER");
    EXPECT_STREQ(settings.ansback, "Kestrova user");
    EXPECT_EQ(std::string(settings.capfile), path_native("/opt/kestrova/KESTROVA.CAP"));

    import("downdir=" + dir.path() + "\nupdir=" + dir.file("missing") + "\n");
    EXPECT_EQ(std::string(settings.downdir), dir.path());
    EXPECT_EQ(std::string(settings.updir), path_native("/opt/kestrova/UPLOAD"));

    import("parity=\n");
    EXPECT_EQ(settings.parity, 'N');
}

TEST_F(CnfImport, MissingFileChangesNothing)
{
    program_dir_set("/opt/kestrova/");
    settings_defaults();
    settings.port = 3;
    EXPECT_EQ(cnf_import(dir.file("none.cnf").c_str()), 0);
    EXPECT_EQ(settings.port, 3);
}
