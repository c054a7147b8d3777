#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "app/command_line.h"
#include "app/outside_commands.h"
#include "platform/process.h"
#include "temp_dir.h"

#include <filesystem>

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
        {{"/p3"}, 3, 115200},        {{"-P3"}, 3, 115200},          {{"/P99"}, 99, 115200},
        {{"/B110"}, 1, 110},         {{"-b38400"}, 1, 38400},       {{"/P3", "/P5"}, 5, 115200},
        {{"-b", "9600"}, 1, 9600},   {{"/B", "1200"}, 1, 1200},     {{"--baud", "230400"}, 1, 230400},
        {{"--baud=4000000"}, 1, 4000000}, {{"-B9600", "--baud", "50"}, 1, 50},
    };
    for (const Case &c : cases) {
        settings_defaults();
        StartOptions o = parse(c.args);
        command_line_apply(o);
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        EXPECT_EQ(o.error, "") << shown;
        EXPECT_EQ(settings.port, c.port) << shown;
        EXPECT_EQ(settings.baud, c.baud) << shown;
    }
}

// Each fault names what was wrong; the program exits 2 with it.
TEST(CommandLine, FaultsNameTheArgument)
{
    struct Case {
        std::vector<const char *> args;
        const char *error;
    } cases[] = {
        {{"/P0"}, "bad value for /P: '0'"},
        {{"/P100"}, "bad value for /P: '100'"},
        {{"/P 3"}, "bad value for /P: ' 3'"},
        {{"-px"}, "bad value for -p: 'x'"},
        {{"/B100", "/P2"}, ""},
        {{"/B49"}, "bad value for /B: '49'"},
        {{"/B2400x"}, "bad value for /B: '2400x'"},
        {{"/B99999999999"}, "bad value for /B: '99999999999'"},
        {{"-b4000001"}, "bad value for -b: '4000001'"},
        {{"-b"}, "option -b needs a value"},
        {{"/Dx"}, "bad value for /D: 'x'"},
        {{"/D0"}, "bad value for /D: '0'"},
        {{"/X"}, "unknown switch /X"},
        {{"-q"}, "unknown switch -q"},
        {{"/ttyFAKE0"}, "unknown switch /t"},
        {{"/Nx"}, "unknown switch /Nx"},
        {{"--frob", "--other"}, "unknown option --frob"},
        {{"--HELP"}, "unknown option --HELP"},
        {{"--baud"}, "option --baud needs a value"},
        {{"--baud", "fast"}, "bad value for --baud: 'fast'"},
        {{"--databits", "9"}, "bad value for --databits: '9'"},
        {{"--databits=4"}, "bad value for --databits: '4'"},
        {{"--stopbits", "3"}, "bad value for --stopbits: '3'"},
        {{"--parity", "weird"}, "bad value for --parity: 'weird'"},
        {{"--flow", "rts"}, "bad value for --flow: 'rts'"},
        {{"--map", "ICRNL,OLTU2C"}, "--map: unknown flag 'OLTU2C'"},
        {{"--map", "icrnl"}, "--map: unknown flag 'icrnl'"},
        {{"--map", ""}, "--map: unknown flag ''"},
        {{"--log", ""}, "bad value for --log: ''"},
        {{"--echo=yes"}, "option --echo takes no value"},
        {{"ttyNOSUCH9"}, "no such device or address: ttyNOSUCH9"},
        {{"-"}, "no such device or address: -"},
        {{"/"}, "no such device or address: /"},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        EXPECT_EQ(parse(c.args).error, c.error) << shown;
    }
}

TEST(CommandLine, LineOptions)
{
    StartOptions o = parse({"--databits", "7", "--parity", "EVEN", "--stopbits=2", "--flow", "soft", "--echo",
                            "--map", "ICRNL,ONLCRNL,ODELBS", "--no-init", "--log", "screen.txt", "--log-raw=raw.bin",
                            "--timestamps", "--hex"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.data_bits, 7);
    EXPECT_EQ(o.parity, 'E');
    EXPECT_EQ(o.stop_bits, 2);
    EXPECT_EQ(o.flow, FlowChoice::soft);
    EXPECT_TRUE(o.echo);
    EXPECT_EQ(o.map, kMapIcrnl | kMapOnlcrnl | kMapOdelbs);
    EXPECT_TRUE(o.no_init);
    EXPECT_EQ(o.log_path, "screen.txt");
    EXPECT_EQ(o.log_raw_path, "raw.bin");
    EXPECT_TRUE(o.timestamps);
    EXPECT_TRUE(o.hex);
    EXPECT_EQ(parse({"--flow=none"}).flow, FlowChoice::none);
    EXPECT_EQ(parse({"--flow", "hard"}).flow, FlowChoice::hard);
    EXPECT_EQ(parse({}).flow, FlowChoice::unset);
    EXPECT_TRUE(parse({"--init"}).force_init);
    for (const char *p : {"none", "even", "odd", "mark", "space"})
        EXPECT_EQ(parse({"--parity", p}).parity, "NEOMS"[std::string("neoms").find(p[0])]) << p;

    settings_defaults();
    session_from_settings();
    command_line_apply_session(parse({"--databits", "5", "--parity", "mark", "--stopbits", "2", "--echo"}));
    EXPECT_EQ(session.data, 5);
    EXPECT_EQ(session.parity, 'M');
    EXPECT_EQ(session.stop, 2);
    EXPECT_EQ(session.echo, 1);
    EXPECT_EQ(settings.data, 8);  // this run's, never the saved defaults
}

TEST(CommandLine, OtherSwitches)
{
    StartOptions o = parse({"/N", "/?"});
    EXPECT_TRUE(o.show_help);
    EXPECT_TRUE(o.no_init);
    EXPECT_TRUE(parse({"/?", "/N"}).show_help);
    EXPECT_TRUE(parse({"-h"}).show_help);
    EXPECT_TRUE(parse({"/H"}).show_help);
    EXPECT_TRUE(parse({"-n"}).no_init);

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
    TempDir root;
    std::filesystem::create_directories(root.file("dev"));
    write_file(root.file("dev/ttyKESTROVA1"), "");
    const char *was = getenv("KESTROVA_DEVICE_ROOT");
    std::string old_root = was != nullptr ? was : "";
    setenv("KESTROVA_DEVICE_ROOT", root.path().c_str(), 1);
    struct Case {
        std::vector<const char *> args;
        const char *device;
        int dial_entry;
        bool help, version;
    } cases[] = {
        {{"/dev/pts/7"}, "/dev/pts/7", 0, false, false},
        {{"/N", "/dev/pts/3", "/B9600"}, "/dev/pts/3", 0, false, false},
        {{"-b", "9600", "/dev/ttyKESTROVA0"}, "/dev/ttyKESTROVA0", 0, false, false},
        {{"/dev/ttyKESTROVA0", "-b", "9600"}, "/dev/ttyKESTROVA0", 0, false, false},
        {{"./ttyX"}, "./ttyX", 0, false, false},
        {{"/D2", "ttyKESTROVA1"}, "ttyKESTROVA1", 2, false, false},        // found under /dev
        {{"/dev/a", "/dev/b"}, "/dev/b", 0, false, false},           // the later one
        {{"/home/ada/pty"}, "/home/ada/pty", 0, false, false},        // not /H
        {{"/D3", "/P2"}, "", 3, false, false},
        {{"/F/etc/k.cfg"}, "", 0, false, false},                       // /F's value is a path
        {{"--log", "/tmp/x/log"}, "", 0, false, false},                // an option's value
        {{"--", "-odd-name"}, "-odd-name", 0, false, false},
        {{"telnet://bbs.example:23"}, "", 0, false, false},                // an address, below
        {{"--help"}, "", 0, true, false},
        {{"--version", "/N"}, "", 0, false, true},
    };
    for (const Case &c : cases) {
        StartOptions o = parse(c.args);
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        EXPECT_EQ(o.error, "") << shown;
        EXPECT_EQ(o.device, c.device) << shown;
        EXPECT_EQ(o.dial_entry, c.dial_entry) << shown;
        EXPECT_EQ(o.show_help, c.help) << shown;
        EXPECT_EQ(o.show_version, c.version) << shown;
    }
    EXPECT_EQ(parse({"/dev/ttyKESTROVA0", "-b", "9600"}).baud, 9600);
    EXPECT_EQ(parse({"/F/etc/k.cfg"}).config_name, "/etc/k.cfg");
    EXPECT_EQ(command_line_device_path("ttyKESTROVA0"), "/dev/ttyKESTROVA0");
    EXPECT_EQ(command_line_device_path("/dev/pts/4"), "/dev/pts/4");
    EXPECT_EQ(command_line_device_path("./link"), "./link");
    setenv("KESTROVA_DEVICE_ROOT", old_root.c_str(), 1);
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
    EXPECT_EQ(parse({"/dev/ttyKESTROVA0"}).address, "");
    EXPECT_EQ(parse({"/dev/ttyKESTROVA0"}).device, "/dev/ttyKESTROVA0");
    EXPECT_EQ(parse({"/N", "ssh://me@host:2222", "/D3"}).address, "ssh://me@host:2222");
    EXPECT_EQ(parse({"first:23", "second:23"}).address, "second:23");
    EXPECT_EQ(parse({"/N"}).address, "");
    EXPECT_EQ(parse({""}).address, "");
}
