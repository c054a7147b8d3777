#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "config/settings_file.h"
#include "app/command_line.h"
#include "app/outside_commands.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace {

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
    EXPECT_TRUE(o.show_help);
    EXPECT_TRUE(o.no_init);
    EXPECT_TRUE(parse({"/?", "/N"}).show_help);
    EXPECT_TRUE(parse({"-h"}).show_help);
    EXPECT_TRUE(parse({"/H"}).show_help);
    EXPECT_FALSE(parse({"/X", "--", "-", "/"}).show_help);

    EXPECT_EQ(parse({"/D3"}).dial_entry, 3);
    EXPECT_EQ(parse({"-d7", "/D2"}).dial_entry, 2);
    EXPECT_EQ(parse({}).dial_entry, 0);

    EXPECT_EQ(parse({"/Fother.cfg"}).config_name, "other.cfg");
    EXPECT_EQ(parse({"-f/etc/k.cfg", "/Fsecond"}).config_name, "second");
    EXPECT_EQ(parse({"/F"}).config_name, "");
    // A long name is taken whole: a cut one would name some other file.
    EXPECT_EQ(parse({("/F" + std::string(400, 'n')).c_str()}).config_name, std::string(400, 'n'));
}

TEST(CommandLine, DeviceArgumentAndGnuOptions)
{
    struct Case {
        std::vector<const char *> args;
        const char *device;
        int dial_entry;
        bool help, version;
        const char *bad;
    } cases[] = {
        {{"/dev/pts/7"}, "/dev/pts/7", 0, false, false, ""},
        {{"/N", "/dev/pts/3", "/B9600"}, "/dev/pts/3", 0, false, false, ""},
        {{"/D2", "ttyKESTROVA1"}, "ttyKESTROVA1", 2, false, false, ""},
        {{"/dev/a", "/dev/b"}, "/dev/b", 0, false, false, ""},           // the later one
        {{"/home/ada/pty"}, "/home/ada/pty", 0, false, false, ""},        // not /H
        {{"/D3", "/P2"}, "", 3, false, false, ""},
        {{"/F/etc/k.cfg"}, "", 0, false, false, ""},                       // /F's value is a path
        {{"--", "-odd-name"}, "-odd-name", 0, false, false, ""},
        {{"telnet://bbs.example:23"}, "", 0, false, false, ""},                // an address, below
        {{"--help"}, "", 0, true, false, ""},
        {{"--version", "/N"}, "", 0, false, true, ""},
        {{"--frob", "--other"}, "", 0, false, false, "--frob"},
        {{"--HELP"}, "", 0, false, false, "--HELP"},
    };
    for (const Case &c : cases) {
        StartOptions o = parse(c.args);
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        EXPECT_EQ(o.device, c.device) << shown;
        EXPECT_EQ(o.dial_entry, c.dial_entry) << shown;
        EXPECT_EQ(o.show_help, c.help) << shown;
        EXPECT_EQ(o.show_version, c.version) << shown;
        EXPECT_EQ(o.bad_option, c.bad) << shown;
    }
    EXPECT_EQ(parse({"/F/etc/k.cfg"}).config_name, "/etc/k.cfg");
    EXPECT_EQ(command_line_device_path("ttyKESTROVA0"), "/dev/ttyKESTROVA0");
    EXPECT_EQ(command_line_device_path("/dev/pts/4"), "/dev/pts/4");
    EXPECT_EQ(command_line_device_path("./link"), "./link");
}

TEST(OutsideCommands, EditorSettingThenVisualThenEditorThenVi)
{
    struct Case {
        const char *setting, *visual, *editor, *expected;
    } cases[] = {
        {"nano -w", "emacs", "ed", "nano -w"},
        {"", "emacs", "ed", "emacs"},
        {"  ", nullptr, "ed", "ed"},
        {"", "", "", platform_default_editor()},
        {"", nullptr, nullptr, platform_default_editor()},
    };
    for (const Case &c : cases) {
        settings_defaults();
        snprintf(settings.editor, sizeof settings.editor, "%s", c.setting);
        if (c.visual != nullptr)
            setenv("VISUAL", c.visual, 1);
        else
            unsetenv("VISUAL");
        if (c.editor != nullptr)
            setenv("EDITOR", c.editor, 1);
        else
            unsetenv("EDITOR");
        EXPECT_EQ(editor_command(), c.expected) << c.setting;
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

// Where the DEVICE stands, a network address is the address to call, a faulty one too.
TEST(CommandLine, AnAddressArgument)
{
    EXPECT_EQ(parse({"telnet://bbs.example.org"}).address, "telnet://bbs.example.org");
    EXPECT_EQ(parse({"telnet://bbs.example.org"}).device, "");
    EXPECT_EQ(parse({"bbs.example.org:2323"}).address, "bbs.example.org:2323");
    EXPECT_EQ(parse({"telnet://host:99999"}).address, "telnet://host:99999");
    EXPECT_EQ(parse({"ttyKESTROVA0"}).address, "");
    EXPECT_EQ(parse({"ttyKESTROVA0"}).device, "ttyKESTROVA0");
    EXPECT_EQ(parse({"/N", "ssh://me@host:2222", "/D3"}).address, "ssh://me@host:2222");
    EXPECT_EQ(parse({"first:23", "second:23"}).address, "second:23");
    EXPECT_EQ(parse({"/N"}).address, "");
    EXPECT_EQ(parse({""}).address, "");
}
