// The real binary: switches, the first start, the settings file, the usage log, no console.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string kBinary = KESTROVA_BINARY;

// A start on a terminal runs until it is ended; the banner's last line says it is up.
const char kShown[] = "on special keys.";

// Every COMn names a device that does not exist, so no test touches this machine's
// serial ports (a real one without a modem would hold the init string for a long time).
void add_missing_ports(std::vector<std::string> &env)
{
    // Numbers are written without padding, so the entries run from
    // KESTROVA_COM1=/nonexistent/kestrova-test-com1 to KESTROVA_COM99, both ends included. A test
    // that starts the binary without this list could open a real port.
    for (int n = 1; n <= 99; ++n)
        env.push_back("KESTROVA_COM" + std::to_string(n) + "=/nonexistent/kestrova-test-com" + std::to_string(n));
}

// Takes and returns the list by value, so a test that calls run_program directly can pass a braced
// list inside the call.
std::vector<std::string> with_missing_ports(std::vector<std::string> env)
{
    add_missing_ports(env);
    return env;
}

// gtest builds a new fixture for each test, so home starts empty every time. Within one test all
// runs share it, and a later start sees the files an earlier one left.
class Startup : public ::testing::Test {
protected:
    // The one temporary folder is both KESTROVA_HOME and the working directory here. Tests that
    // must tell the two apart call run_program themselves.
    ProgramResult run(const std::vector<std::string> &args, bool terminal = true, std::vector<std::string> env = {})
    {
        env.push_back("KESTROVA_HOME=" + home.path());
        env.push_back("KESTROVA_DEBUG=" + home.file("trace.log"));
        add_missing_ports(env);
        return run_program(kBinary, args, env, terminal, home.path(), kShown);
    }

    // The COMn and speed that start-up settled on, from the trace.
    std::string line_settings(const std::vector<std::string> &args)
    {
        // The old trace goes first, so that a match below can only come from this run. Port 4 at
        // 115200 bps comes back as "4/115200"; without a matching line the caller compares against
        // "no trace" and fails.
        std::filesystem::remove(home.file("trace.log"));
        ProgramResult r = run(args);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // compile only in void functions.
        EXPECT_EQ(r.exit_code, 0);
        std::smatch m;
        // The match keeps iterators into the searched text, so the trace needs a named string that
        // lives until m has been read.
        std::string trace = read_file(home.file("trace.log"));
        if (!std::regex_search(trace, m, std::regex(R"(COM(\d+) at (\d+) bps)")))
            return "no trace";
        return m[1].str() + "/" + m[2].str();
    }

    // Counts what lies directly in home, without descending into folders. The trace would be there
    // too, so a count of 0 means that not even trace.log was made.
    size_t entries()
    {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(home.path())) {
            (void)e;
            ++n;
        }
        return n;
    }

    TempDir home;
};

}  // namespace

// Every way of asking for help gives the one text, and nothing is read or made for it.
TEST_F(Startup, UsageTextTouchesNoFile)
{
    // Run without a terminal: asking for help has to succeed where a normal start ends with 1.
    // This output is the reference for the other spellings, which also put help before and after
    // another switch.
    ProgramResult help = run({"--help"}, false);
    ASSERT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("  /Bnnn, -b nnn      port speed (50-4000000)\n"), std::string::npos) << help.out;
    for (auto args : std::vector<std::vector<std::string>>{
             {"/?"}, {"-?"}, {"/N", "/?"}, {"/?", "/N"}, {"-h"}, {"/h"}, {"/H", "/Fx.cfg"}, {"-H"}}) {
        ProgramResult r = run(args, false);
        EXPECT_EQ(r.exit_code, 0) << args[0];
        EXPECT_EQ(r.out, help.out) << args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries(), 0u) << args[0];
    }
}

// The manual gives every switch of the usage text, and the same speed range.
TEST_F(Startup, ManualPageAgreesWithTheUsageText)
{
    std::string manual = read_file(KESTROVA_MANUAL);
    ASSERT_FALSE(manual.empty());
    std::string help = run({"--help"}, false).out;
    std::smatch m;
    std::string rest = help;
    int switches = 0;
    // Each pass takes the next usage line that starts with two spaces and a switch, so "  /Bnnn,
    // -b nnn" yields "/B". The match points into rest, so m[1] has to be used before rest is cut
    // down to the suffix.
    while (std::regex_search(rest, m, std::regex(R"(\n  (/[A-Z?]))"))) {
        EXPECT_NE(manual.find(m[1].str()), std::string::npos) << m[1];
        ++switches;
        rest = m.suffix();
    }
    // A lower bound, because the loop would pass without checking anything if the layout of the
    // usage text changed and the pattern no longer matched.
    EXPECT_GE(switches, 6) << help;
    int long_options = 0;
    rest = help;
    while (std::regex_search(rest, m, std::regex(R"(\s(--[a-z][a-z-]*))"))) {
        std::string escaped;  // the manual writes each '-' as "\-"
        // "--map" becomes "\-\-map", the form searched for in the manual.
        for (char c : m[1].str())
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << m[1];
        ++long_options;
        rest = m.suffix();
    }
    // Counts occurrences, not distinct names: an option mentioned twice in the usage text adds
    // two.
    EXPECT_GE(long_options, 16) << help;
    ASSERT_TRUE(std::regex_search(help, m, std::regex(R"(port speed \((\d+)-(\d+)\))"))) << help;
    // With "port speed (50-4000000)" in the usage text, the manual must contain "Port speed in
    // bit/s (50\-4000000)". The limits are taken from the program's output, so a changed range
    // needs a matching change in the manual.
    EXPECT_NE(manual.find("Port speed in bit/s (" + m[1].str() + "\\-" + m[2].str() + ")"), std::string::npos)
        << "the manual's /B range differs from the usage's " << m[0];
}

TEST_F(Startup, NoConsoleEndsWithOne)
{
    // Exit code 1 is kept for a missing terminal; bad arguments give 2, as GnuStyleOptions
    // expects.
    ProgramResult r = run({}, false);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Kestrova must be run in a terminal.\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(Startup, FirstStartWritesTheSettingsFile)
{
    ProgramResult r = run({});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string cfg = read_file(home.file("KESTROVA.CFG"));
    const std::string head =
        "; Kestrova 1.1 configuration\r\nport=1\r\nbaud=115200\r\nparity=\"N\"\r\ndata=8\r\nstop=1\r\n"
        "terminal=1\r\nstatline=1\r\necho=Off\r\n";
    // substr stops at the end of a short string, so a truncated file shows up as a readable
    // mismatch. Only the head is compared, which leaves later settings free to change; the order
    // and the CRLF line ends of these are fixed.
    EXPECT_EQ(cfg.substr(0, head.size()), head);
    EXPECT_NE(cfg.find("downdir=\"" + home.path() + "/DOWNLOAD\"\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(home.file("DOWNLOAD")));
    EXPECT_TRUE(std::filesystem::is_directory(home.file("UPLOAD")));
    EXPECT_FALSE(path_exists(home.file("KESTROVA.USE")));  // usage log off by default

    // A second start reads the file and leaves it as it was.
    write_file(home.file("KESTROVA.CFG"), "port=4\n");
    EXPECT_EQ(run({}).exit_code, 0);
    EXPECT_EQ(read_file(home.file("KESTROVA.CFG")), "port=4\n");
    // The file holds only a port, so the speed falls back to the default 115200.
    EXPECT_EQ(line_settings({}), "4/115200");
}

// A save killed half-way (kill -9) leaves "<file>.<pid>-<n>.tmp" beside the file; the next
// start removes those whose process is gone, and no other file.
TEST_F(Startup, LeftoversOfAKilledSaveAreRemoved)
{
    // Yields a process number that has just ceased to exist. The child leaves with _exit so that
    // it runs none of the exit handlers and flushes none of the buffers copied from the test
    // process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child stays as a zombie and its number still counts as a
    // live process; start-up would then have reason to keep the files.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child);
    const std::string running = std::to_string(getpid());
    const std::vector<std::string> leftovers = {"KESTROVA.CFG." + gone + "-0.tmp", "KESTROVA.CFG." + gone + "-17.tmp",
                                                "KESTROVA.DIR." + gone + "-0.tmp"};
    // After the first, each name breaks the pattern in one place: text after .tmp, no "-<n>", an
    // empty n, a process number that is not numeric, another base name (twice), and a number too
    // large for a 32-bit pid_t.
    const std::vector<std::string> others = {
        "KESTROVA.CFG." + running + "-0.tmp",  // a save still going on
        "KESTROVA.CFG." + gone + "-0.tmp.old", "KESTROVA.CFG." + gone + ".tmp", "KESTROVA.CFG." + gone + "-.tmp",
        "KESTROVA.CFG.x-0.tmp",                "KESTROVA.CFGX." + gone + "-0.tmp", "OTHER.CFG." + gone + "-0.tmp",
        "KESTROVA.CFG.99999999999999-0.tmp"};
    for (const std::string &name : leftovers)
        write_file(home.file(name), "half a save");
    for (const std::string &name : others)
        write_file(home.file(name), "someone's");
    // The name fits the pattern and the process is gone, but it is a folder, and only files may be
    // removed.
    std::filesystem::create_directory(home.file("KESTROVA.CFG." + gone + "-1.tmp"));
    ASSERT_EQ(run({}).exit_code, 0);
    for (const std::string &name : leftovers)
        EXPECT_FALSE(path_exists(home.file(name))) << name;
    for (const std::string &name : others)
        EXPECT_EQ(read_file(home.file(name)), "someone's") << name;
    EXPECT_TRUE(std::filesystem::is_directory(home.file("KESTROVA.CFG." + gone + "-1.tmp")));
}

// An installed copy: the binary in a folder of its own, no KESTROVA_HOME, HOME a fresh
// folder, the XDG variables as given.
class InstalledStartup : public ::testing::Test {
protected:
    // The binary is copied because start-up looks for a settings file beside the executable. A
    // folder of its own lets a test put one there, or check that nothing was added.
    void SetUp() override
    {
        std::filesystem::create_directory(bin.file("bin"));
        binary = bin.file("bin/kestrova");
        std::filesystem::copy_file(kBinary, binary);
    }
    ProgramResult run(std::vector<std::string> env, const std::vector<std::string> &args = {})
    {
        // Blank entries keep the developer's own environment out of the test; an empty value is
        // expected to count as unset. They go in front so that a caller's XDG_CONFIG_HOME comes
        // later in the list, and the XDG test relies on that later value being used.
        for (const char *name : {"KESTROVA_HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "VISUAL=", "EDITOR="})
            env.insert(env.begin(), name);
        add_missing_ports(env);
        return run_program(binary, args, env, true, cwd.path(), kShown);
    }
    std::vector<std::string> names_in(const std::string &dir)
    {
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // directory_iterator gives names in no fixed order, so they are sorted before a
        // comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Finds only quoted values on a line with CRLF before and after it, so never the first line of
    // the file. An empty value gives "" and an absent key "missing", which keeps the two cases
    // apart. The key goes into the pattern unescaped.
    static std::string setting(const std::string &cfg, const std::string &key)
    {
        std::smatch m;
        if (!std::regex_search(cfg, m, std::regex("\r\n" + key + "=\"([^\"]*)\"\r\n")))
            return "missing";
        return m[1].str();
    }
    // Three separate folders, so the place where a file turns up shows which rule chose it.
    TempDir bin, home, cwd;
    std::string binary;
};

TEST_F(InstalledStartup, FirstStartKeepsItsFilesInTheUsersPlaces)
{
    ProgramResult r = run({"HOME=" + home.path()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string config = home.file(".config/kestrova");
    std::string cfg = read_file(config + "/KESTROVA.CFG");
    // 30 is the length of the expected line with its CR and LF; a new version text may need a new
    // number.
    EXPECT_EQ(cfg.substr(0, 30), "; Kestrova 1.1 configuration\r\n");
    EXPECT_TRUE(path_exists(config + "/KESTROVA.DIR"));
    // Masking with perms::all leaves the nine read, write and execute bits. They must be exactly
    // 0700: full access for the owner and none for group or others.
    EXPECT_EQ((std::filesystem::status(config).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_directory(home.file(".local/state/kestrova")));
    EXPECT_EQ(setting(cfg, "downdir"), home.file("Downloads"));
    EXPECT_EQ(setting(cfg, "updir"), home.path());
    EXPECT_EQ(setting(cfg, "usefile"), home.file(".local/state/kestrova/KESTROVA.USE"));
    EXPECT_EQ(setting(cfg, "editor"), "");
    // Nothing beside the executable, nothing in the current directory.
    EXPECT_EQ(names_in(bin.file("bin")), std::vector<std::string>{"kestrova"});
    EXPECT_TRUE(names_in(cwd.path()).empty());
}

TEST_F(InstalledStartup, XdgVariablesAndTheUsersDownloadFolder)
{
    TempDir config_home, state_home;
    // The file lies in the XDG config folder itself, not in its kestrova subfolder. Start-up has
    // to pass over the comment and the desktop line, and put the HOME value in place of $HOME.
    write_file(config_home.file("user-dirs.dirs"),
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
    ProgramResult r = run({"HOME=" + home.path(), "XDG_CONFIG_HOME=" + config_home.path(),
                           "XDG_STATE_HOME=" + state_home.path()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string cfg = read_file(config_home.file("kestrova/KESTROVA.CFG"));
    EXPECT_EQ(setting(cfg, "downdir"), home.file("Telechargements"));
    EXPECT_EQ(setting(cfg, "usefile"), state_home.file("kestrova/KESTROVA.USE"));
    EXPECT_FALSE(path_exists(home.file(".config")));
}

TEST_F(InstalledStartup, APortableFolderKeepsItsOwnFiles)
{
    // A settings file beside the executable is enough to make the copy portable: the dialing
    // directory is then created there too, and HOME stays untouched.
    write_file(bin.file("bin/KESTROVA.CFG"), "port=2\r\n");
    ProgramResult r = run({"HOME=" + home.path()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(path_exists(bin.file("bin/KESTROVA.DIR")));
    EXPECT_FALSE(path_exists(home.file(".config")));
}

TEST_F(InstalledStartup, AnUnusablePlaceIsNamedAndTheCurrentDirectoryServes)
{
    struct Case {
        const char *name;
        bool home_set;
        bool config_is_file;
        // Text the screen must contain. "Not a" is the start of the system's "Not a directory",
        // the error for making a folder below a plain file.
        const char *shown;
    } cases[] = {
        {"HOME unset", false, false, "HOME is not set; the current directory is used for this run."},
        {"the config folder is a file", true, true, "/.config/kestrova for settings: Not a"},
    };
    for (const Case &c : cases) {
        // Fresh folders for every case, since a KESTROVA.CFG left by the first would satisfy the
        // check in the second. That is why run(), with its fixed cwd, is not used and the blank
        // variables are repeated here.
        TempDir fresh_home, fresh_cwd;
        if (c.config_is_file)
            write_file(fresh_home.file(".config"), "a file, not a folder");
        std::vector<std::string> env = {c.home_set ? "HOME=" + fresh_home.path() : "HOME="};
        for (const char *name : {"KESTROVA_HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME="})
            env.insert(env.begin(), name);
        add_missing_ports(env);
        ProgramResult r = run_program(binary, {}, env, true, fresh_cwd.path(), kShown);
        ASSERT_EQ(r.exit_code, 0) << c.name;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find("the current directory is used for this run."), std::string::npos) << c.name;
        EXPECT_TRUE(path_exists(fresh_cwd.file("KESTROVA.CFG"))) << c.name;
    }
}

TEST_F(Startup, GnuStyleOptions)
{
    // Outputs are compared by their beginning only. The last row shows that an unknown option wins
    // over --help, while the third shows --version winning over a device that does not exist.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char *out_starts;
        const char *err_starts;
    } cases[] = {
        {{"--help"}, 0, "Usage: kestrova [options] [DEVICE | ADDRESS]\n", ""},
        {{"--version"}, 0, "Kestrova 1.1\n", ""},
        {{"/N", "--version", "/nonexistent/kestrova-device"}, 0, "Kestrova 1.1\n", ""},
        {{"--frob"}, 2, "", "kestrova: unknown option --frob\nTry 'kestrova --help'.\n"},
        {{"/X"}, 2, "", "kestrova: unknown switch /X\n"},
        {{"-b", "9601x"}, 2, "", "kestrova: bad value for -b: '9601x'\n"},
        {{"--parity", "weird"}, 2, "", "kestrova: bad value for --parity: 'weird'\n"},
        {{"--map", "ICRNL,OLTU2C"}, 2, "", "kestrova: --map: unknown flag 'OLTU2C'\n"},
        {{"ttyNOSUCH9"}, 2, "", "kestrova: no such device or address: ttyNOSUCH9\n"},
        {{"--baud"}, 2, "", "kestrova: option --baud needs a value\n"},
        {{"--help", "--frob"}, 2, "", "kestrova: unknown option --frob\n"},
    };
    for (const Case &c : cases) {
        ProgramResult r = run(c.args, false);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
        // An empty expectation matches any output, because substr(0, 0) is empty as well.
        EXPECT_EQ(r.out.substr(0, strlen(c.out_starts)), c.out_starts) << c.args[0];
        EXPECT_EQ(r.err.substr(0, strlen(c.err_starts)), c.err_starts) << c.args[0];
        // The exit code is needed to tell the plain --help row from the one with --frob.
        if (c.exit_code == 0 && c.args[0] == "--help") {
            EXPECT_NE(r.out.find("--version"), std::string::npos);
        }
        EXPECT_EQ(entries(), 0u) << c.args[0];  // nothing is read or written
    }
}

TEST_F(Startup, PortAndSpeedSwitches)
{
    // The expected text is port/speed as line_settings returns it, with 1 and 115200 for whatever
    // is not given. The rows share one settings file: were /p3 saved, the later /B110 would give
    // 3/110 instead of 1/110.
    struct Case {
        std::vector<std::string> args;
        const char *expected;
    } cases[] = {
        {{"/p3"}, "3/115200"},       {{"-P3"}, "3/115200"},         {{"/B110"}, "1/110"},
        {{"/P2", "-b2400"}, "2/2400"}, {{"-b", "9600"}, "1/9600"},    {{"--baud", "4000000"}, "1/4000000"},
        {{"--baud=230400", "/P4"}, "4/230400"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line_settings(c.args), c.expected) << c.args[0];
    // The overrides live in memory only.
    EXPECT_NE(read_file(home.file("KESTROVA.CFG")).find("port=1\r\nbaud=115200\r\n"), std::string::npos);
}

TEST_F(Startup, AnotherSettingsFile)
{
    ASSERT_EQ(run({"/Fother.cfg"}).exit_code, 0);
    EXPECT_TRUE(path_exists(home.file("other.cfg")));
    EXPECT_FALSE(path_exists(home.file("KESTROVA.CFG")));

    TempDir other;
    // An absolute name is used as it stands, outside the settings folder.
    ASSERT_EQ(run({"-F" + other.file("abs.cfg")}).exit_code, 0);
    EXPECT_TRUE(path_exists(other.file("abs.cfg")));
}

TEST_F(Startup, UsageLogRecordsStartAndExit)
{
    write_file(home.file("KESTROVA.CFG"), "usageon=On\r\nusefile=\"calls.log\"\r\n");
    ASSERT_EQ(run({}).exit_code, 0);
    // A relative log name is relative to where the program was started.
    std::string log = read_file(home.file("calls.log"));
    // Used with regex_match, so the log must be exactly these two lines; a third entry or a
    // missing CRLF fails.
    std::regex shape(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d  Kestrova started\r\n\d\d-\d\d-\d{4} \d\d:\d\d:\d\d  Kestrova exited\r\n)");
    EXPECT_TRUE(std::regex_match(log, shape)) << log;

    // Without a console nothing is logged.
    ASSERT_EQ(run({}, false).exit_code, 1);
    EXPECT_EQ(read_file(home.file("calls.log")), log);
}

TEST_F(Startup, FirstStartTakesLegacySettings)
{
    // Values are converted on import: the speed 11520 comes out as 115200, terminal 3 as 1, ON as
    // On, and the unquoted init string gains quotes with its ^M still written as two characters.
    write_file(home.file("LEGACY.CNF"), "port=4\r\nbaud=11520\r\nminit=ATZ^M\r\necho=ON\r\nterminal=3\r\n");
    EXPECT_EQ(line_settings({}), "4/115200");
    std::string cfg = read_file(home.file("KESTROVA.CFG"));
    EXPECT_NE(cfg.find("port=4\r\nbaud=115200\r\n"), std::string::npos);
    EXPECT_NE(cfg.find("terminal=1\r\n"), std::string::npos);
    EXPECT_NE(cfg.find("echo=On\r\n"), std::string::npos);
    EXPECT_NE(cfg.find("minit=\"ATZ^M\"\r\n"), std::string::npos);
    EXPECT_NE(read_file(home.file("trace.log")).find("(imported from LEGACY.CNF)"), std::string::npos);

    // Only a start without a settings file imports.
    write_file(home.file("LEGACY.CNF"), "port=6\r\n");
    EXPECT_EQ(line_settings({}), "4/115200");
}

TEST_F(Startup, LegacySettingsFromTheCurrentDirectory)
{
    TempDir cwd;
    write_file(cwd.file("LEGACY.CNF"), "port=5\r\n");
    // The settings folder and the current directory differ here, and only the latter holds
    // LEGACY.CNF. The result must still be saved in the settings folder.
    ProgramResult r = run_program(kBinary, {}, with_missing_ports({"KESTROVA_HOME=" + home.path()}), true, cwd.path(), kShown);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_NE(read_file(home.file("KESTROVA.CFG")).find("port=5\r\n"), std::string::npos);
}

TEST_F(Startup, DialingDirectoryIsCreatedOrImported)
{
    ASSERT_EQ(run({}).exit_code, 0);
    std::string dir = read_file(home.file("KESTROVA.DIR"));
    EXPECT_EQ(dir.substr(0, 30), "; Kestrova dialing directory\r\n");
    size_t entries = 0;
    // Searching on from at + 1 moves past the last hit. The leading newline ties the match to the
    // start of a line. The local counter hides the fixture's entries() in this test.
    for (size_t at = dir.find("\nentry="); at != std::string::npos; at = dir.find("\nentry=", at + 1))
        ++entries;
    EXPECT_EQ(entries, 20u);

    // Without a directory file but with a LEGACY.FON beside the program: its records.
    TempDir other;
    // Built at a fixed size filled with NUL bytes, as a string literal would end at the first NUL.
    // The whole file is 64 + 2 * 86 = 236 bytes.
    std::string fon(64, '\0');
    fon[0] = 0x1A, fon[1] = 0x29, fon[2] = 0x2B, fon[3] = 0x2E, fon[6] = 2;
    for (const char *name : {"Legacy One", "Legacy Two"}) {
        std::string record(86, '\0');
        // Replaces as many bytes as it inserts, so the record stays 86 bytes long and the number
        // still lands at offset 25.
        record.replace(0, strlen(name), name);
        record.replace(25, 3, "555");
        fon += record;
    }
    write_file(other.file("LEGACY.FON"), fon);
    ProgramResult r = run_program(kBinary, {}, with_missing_ports({"KESTROVA_HOME=" + other.path(), "KESTROVA_DEBUG=" + other.file("t.log")}),
                                  true, other.path(), kShown);
    ASSERT_EQ(r.exit_code, 0);
    std::string imported = read_file(other.file("KESTROVA.DIR"));
    EXPECT_NE(imported.find("entry=Legacy One|555|"), std::string::npos);
    EXPECT_NE(imported.find("entry=Legacy Two|555|"), std::string::npos);
    // Two records were imported, yet the count is 20, the same size as a newly created directory.
    EXPECT_NE(read_file(other.file("t.log")).find("20 directory entries from " + other.path() + "/KESTROVA.DIR (imported from LEGACY.FON)"),
              std::string::npos);

    // A LEGACY.FON in the current directory serves when the settings folder has none.
    TempDir third, cwd;
    write_file(cwd.file("LEGACY.FON"), fon);
    ASSERT_EQ(run_program(kBinary, {}, with_missing_ports({"KESTROVA_HOME=" + third.path()}), true, cwd.path(), kShown)
                  .exit_code,
              0);
    EXPECT_NE(read_file(third.file("KESTROVA.DIR")).find("entry=Legacy Two|555|"), std::string::npos);

    // An existing directory file is read, not rewritten.
    write_file(home.file("KESTROVA.DIR"), "entry=Mine|123\r\n");
    ASSERT_EQ(run({}).exit_code, 0);
    EXPECT_EQ(read_file(home.file("KESTROVA.DIR")), "entry=Mine|123\r\n");
}

TEST_F(Startup, BrokenSettingsFileStillStarts)
{
    std::string garbage;
    // 7919 leaves 239 modulo 256, which is odd, so every run of 256 bytes holds each byte value
    // once, NUL, CR and LF included. The largest product, 4999 * 7919, is about 39.6 million and
    // fits an int.
    for (int i = 0; i < 5000; ++i)
        garbage.push_back(static_cast<char>((i * 7919) % 256));
    garbage += "\nport=\"\nbaud=-5\nterminal=\"\"\n" + std::string(3000, '=') + "\n";
    write_file(home.file("KESTROVA.CFG"), garbage);
    // The port falls back to 1, but baud=-5 gives 9600, not the 115200 used when the setting is
    // absent.
    EXPECT_EQ(line_settings({}), "1/9600");
    EXPECT_EQ(read_file(home.file("KESTROVA.CFG")), garbage);
}

// Files start-up must write but cannot (folders where the files should be, so even root
// cannot write them): the banner names each with the reason instead of starting silently.
TEST_F(Startup, FilesThatCannotBeWrittenAreNamedInTheBanner)
{
    std::filesystem::create_directory(home.file("KESTROVA.CFG"));
    std::filesystem::create_directory(home.file("KESTROVA.DIR"));
    ProgramResult r = run({});
    ASSERT_EQ(r.exit_code, 0);
    // "Is a directory" is the system's text for opening a folder for writing. The slash in front
    // requires the name to appear as part of a path.
    for (const char *name : {"/KESTROVA.CFG: Is a directory", "/KESTROVA.DIR: Is a directory"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("Unable to write " + home.path()), std::string::npos) << r.out;
}
