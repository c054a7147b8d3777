/*
 * Checks how program arguments become start options and how these change the global settings. The
 * parse helper builds an argument list as main would receive it; command_line_apply then carries
 * port and speed into settings, while the other switches are read straight from the returned
 * StartOptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "config/settings_file.h"
#include "app/command_line.h"

namespace {

// The program name goes in front because argv[0] is not a switch. The vector is a copy, so the
// caller's list stays as it was.
StartOptions parse(std::vector<const char *> args)
{
    args.insert(args.begin(), "kestrova");
    return command_line_parse(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(CommandLine, PortAndSpeedOverrides)
{
    struct Case {
        std::vector<const char *> args;
        int port;
        int baud;
    } cases[] = {
        {{"/p3"}, 3, 115200},         {{"-P3"}, 3, 115200},          {{"/P0"}, 1, 115200},
        {{"/P100"}, 1, 115200},       {{"/P99"}, 99, 115200},        {{"/B100"}, 1, 115200},
        {{"/B110"}, 1, 110},          {{"-b38400"}, 1, 38400},       {{"/P3", "/P0"}, 1, 115200},
        {{"/P3", "/P5"}, 5, 115200},  {{"/P 3"}, 3, 115200},         {{"P3", "x/P4"}, 1, 115200},
        {{"/B2400x"}, 1, 2400},       {{"/B99999999999"}, 1, 2147483647},
    };
    for (const Case &c : cases) {
        // Applying writes to global settings, so each case starts from the defaults, port 1 and
        // 115200. A rejected value leaves those showing: /P3 followed by /P0 ends at 1, not 3.
        settings_defaults();
        command_line_apply(parse(c.args));
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        EXPECT_EQ(settings.port, c.port) << shown;
        EXPECT_EQ(settings.baud, c.baud) << shown;
    }
}

TEST(CommandLine, OtherSwitches)
{
    StartOptions o = parse({"/N", "/?"});
    EXPECT_TRUE(o.show_usage);
    EXPECT_TRUE(o.no_init);
    EXPECT_TRUE(parse({"/?", "/N"}).show_usage);
    EXPECT_TRUE(parse({"-h"}).show_usage);
    EXPECT_TRUE(parse({"/H"}).show_usage);
    EXPECT_FALSE(parse({"/X", "--", "-", "/"}).show_usage);

    EXPECT_EQ(parse({"/D3"}).dial_entry, 3);
    EXPECT_EQ(parse({"-d7", "/D2"}).dial_entry, 2);
    EXPECT_EQ(parse({}).dial_entry, 0);

    // The value follows the letter directly and the last switch wins. A slash inside the value, as
    // in /etc/k.cfg, starts no new switch.
    EXPECT_EQ(parse({"/Fother.cfg"}).config_name, "other.cfg");
    EXPECT_EQ(parse({"-f/etc/k.cfg", "/Fsecond"}).config_name, "second");
    EXPECT_EQ(parse({"/F"}).config_name, "");
    // A long name is taken whole: a cut one would name some other file.
    EXPECT_EQ(parse({("/F" + std::string(400, 'n')).c_str()}).config_name, std::string(400, 'n'));
}
