// The name lists that every screen, menu and the settings file share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/names.h"

namespace {

std::vector<std::string> listed(const char *const *names, int count)
{
    return std::vector<std::string>(names, names + count);
}

TEST(Names, Emulations)
{
    EXPECT_EQ(listed(kEmulationNames, kEmulationCount),
              (std::vector<std::string>{"TTY", "ANSI-BBS", "VT102", "VT52", "AVATAR"}));
    EXPECT_STREQ(kEmulationNames[emulation_vt52], "VT52");
    EXPECT_STREQ(emulation_name_or(emulation_avatar, "?"), "AVATAR");
    EXPECT_STREQ(emulation_name_or(kEmulationCount, "?"), "?");
    EXPECT_STREQ(emulation_name_or(-1, "none"), "none");
}

TEST(Names, Protocols)
{
    EXPECT_EQ(listed(kProtocolNames, kProtocolCount),
              (std::vector<std::string>{"ASCII", "Xmodem", "1k-Xmodem", "G-1k-Xmodem", "Ymodem (Batch)", "Ymodem-g",
                                        "Zmodem", "Kermit"}));
    EXPECT_EQ(std::string(kProtocolLetters), "AX1GYEZK");
    EXPECT_EQ(kProtocolKermit, 7);
    EXPECT_EQ(kProtocolLetters[kProtocolYmodemG], 'E');
    EXPECT_STREQ(protocol_name_or(kProtocolXmodem1k, ""), "1k-Xmodem");
    EXPECT_STREQ(protocol_name_or(kProtocolCount, ""), "");
    EXPECT_STREQ(protocol_name_or(-1, "?"), "?");
}

TEST(Names, Parities)
{
    EXPECT_EQ(listed(kParityNames, kParityCount), (std::vector<std::string>{"None", "Even", "Odd", "Mark", "Space"}));
    EXPECT_EQ(parity_index('N'), 0);
    EXPECT_EQ(parity_index('S'), 4);
    EXPECT_EQ(parity_index('e'), -1) << "letters are upper case";
    EXPECT_EQ(parity_index('X'), -1);
    EXPECT_EQ(parity_index('\0'), -1);
    EXPECT_STREQ(parity_name('O'), "Odd");
    EXPECT_STREQ(parity_name('Q'), "?");
}

TEST(Names, LineSpeedsAndSwitches)
{
    EXPECT_EQ(std::vector<long>(kLineSpeeds, kLineSpeeds + kLineSpeedCount),
              (std::vector<long>{300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_STREQ(kBackspaceNames[0], "BS");
    EXPECT_STREQ(kBackspaceNames[1], "DEL");
    EXPECT_STREQ(on_off_name(true), "On");
    EXPECT_STREQ(on_off_name(false), "Off");
}

}  // namespace
