#include <gtest/gtest.h>

#include <cerrno>

#include "base/file_messages.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "config/keyfile.h"
#include "config/setting_table.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "base/debug_trace.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "os_support.h"
#include "temp_dir.h"

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_dir_set("/opt/kestrova");
        settings_defaults();
    }

    // Loads the text over the defaults.
    int load(const std::string &text)
    {
        settings_defaults();
        write_file(dir.file("K.CFG"), text);
        return settings_load(dir.file("K.CFG").c_str());
    }

    TempDir dir;
};

}  // namespace

TEST_F(SettingsFile, DefaultsFollowTheTable)
{
    EXPECT_EQ(settings.port, 1);
    EXPECT_EQ(settings.baud, 115200);
    EXPECT_EQ(settings.parity, 'N');
    EXPECT_STREQ(settings.minit, "ATZ^M~~~AT&C1&D2^M");
    EXPECT_STREQ(settings.busy[0], "NO CARRIER");
    EXPECT_STREQ(settings.busy[3], "NO DIAL TONE");
    EXPECT_EQ(std::string(settings.downdir), path_native("/opt/kestrova/DOWNLOAD"));
    EXPECT_EQ(std::string(settings.usefile), path_native("/opt/kestrova/KESTROVA.USE"));
    EXPECT_STREQ(settings.editor, "");  // $VISUAL, $EDITOR, then vi
    EXPECT_STREQ(settings.comdev[0], "");
    EXPECT_EQ(settings.terminal, 1);
    EXPECT_EQ(settings.defproto, 6);
    EXPECT_EQ(settings.destbs, 1);
    EXPECT_EQ(settings.scrollback, 2000);
    EXPECT_EQ(settings.mfore, 14);
    EXPECT_EQ(settings.mback, 1);
    EXPECT_STREQ(settings.macro[9], "");
}

TEST_F(SettingsFile, ValuesAreConvertedByKind)
{
    struct Case {
        const char *line;
        int32_t Settings::*field;
        int expected;
    } cases[] = {
        {"echo=yes", &Settings::echo, 1},        {"echo=ON", &Settings::echo, 1},
        {"echo=1", &Settings::echo, 1},          {"echo=7", &Settings::echo, 1},
        {"echo=true", &Settings::echo, 0},       {"echo=no", &Settings::echo, 0},
        {"destbs=0", &Settings::destbs, 0},      {"terminal=vt52", &Settings::terminal, 3},
        {"terminal=AVATAR", &Settings::terminal, 4}, {"terminal=7", &Settings::terminal, 1},
        {"terminal=on", &Settings::terminal, 1}, {"terminal=-1", &Settings::terminal, 0},
        {"statline=bottom", &Settings::statline, 1}, {"statline=off", &Settings::statline, 0},
        {"aucrtrans=strip", &Settings::aucrtrans, 1}, {"defproto=Ymodem (Batch)", &Settings::defproto, 4},
        {"defproto=9", &Settings::defproto, 6},  {"swapbs=9", &Settings::swapbs, 9},
        {"port=0", &Settings::port, 1},          {"port=100", &Settings::port, 1},
        {"port=12", &Settings::port, 12},        {"baud=-1", &Settings::baud, 9600},
        {"baud=1234", &Settings::baud, 1234},    {"data=6", &Settings::data, 8},
        {"data=7", &Settings::data, 7},          {"stop=0", &Settings::stop, 1},
        {"scrollback=50000", &Settings::scrollback, 50000}, {"dtime=abc", &Settings::dtime, 0},
        {"apacechr=62", &Settings::apacechr, 62}, {"deffg=-3", &Settings::deffg, -3},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(load(std::string(c.line) + "\r\n"), 1);
        EXPECT_EQ(settings.*c.field, c.expected) << c.line;
    }
}

TEST_F(SettingsFile, ParityTakesTheFirstLetter)
{
    struct Case {
        const char *line;
        char parity;
    } cases[] = {{"parity=even", 'E'}, {"parity=x", 'N'}, {"parity=\"\"", 'N'}, {"parity=s", 'S'}, {"parity=\"M\"", 'M'}};
    for (const Case &c : cases) {
        load(std::string(c.line) + "\n");
        EXPECT_EQ(settings.parity, c.parity) << c.line;
    }
}

TEST_F(SettingsFile, MenuColoursThatHideTheTextAreReset)
{
    load("mfore=9\nmback=25\n");
    EXPECT_EQ(settings.mfore, 14);
    EXPECT_EQ(settings.mback, 1);
    load("mfore=9\nmback=9\n");
    EXPECT_EQ(settings.mfore, 14);
    EXPECT_EQ(settings.mback, 1);
    load("mfore=9\nmback=2\n");
    EXPECT_EQ(settings.mfore, 9);
    EXPECT_EQ(settings.mback, 2);
}

TEST_F(SettingsFile, TextValues)
{
    load("minit=\"A\"\n[modem]\nMINIT = ATZ\n");
    EXPECT_STREQ(settings.minit, "ATZ");

    load("minit=" + std::string(200, 'm') + "\nbusy3=" + std::string(40, 'b') + "\n");
    EXPECT_EQ(std::string(settings.minit), std::string(127, 'm'));
    EXPECT_EQ(std::string(settings.busy[2]), std::string(31, 'b'));
    EXPECT_STREQ(settings.busy[1], "BUSY");

    load("ansback=\" x \"\n");
    EXPECT_STREQ(settings.ansback, " x ");
    load("ansback=  x  \n");
    EXPECT_STREQ(settings.ansback, "x");
    load("ansback=\"\n");
    EXPECT_STREQ(settings.ansback, "\"");
    load("ansback=\"\"\n");
    EXPECT_STREQ(settings.ansback, "");
    load("ansback=say \"hi\" there\n");
    EXPECT_STREQ(settings.ansback, "say \"hi\" there");

    load("macro1=\"ATDT555^M\"\nmacro10=bye\nmacro11=ignored\n");
    EXPECT_STREQ(settings.macro[0], "ATDT555^M");
    EXPECT_STREQ(settings.macro[9], "bye");
    load("macro2=" + std::string(100, 'k') + "\n");
    EXPECT_EQ(std::string(settings.macro[1]), std::string(79, 'k'));
}

TEST_F(SettingsFile, UnusualFilesLoadWithoutHarm)
{
    // An empty file loads and changes nothing.
    Settings before = settings;
    ASSERT_EQ(load(""), 1);
    EXPECT_EQ(memcmp(&before, &settings, sizeof settings), 0);

    // A line of 700 characters is two lines; the second part counts only if it holds '='.
    load("dpref=" + std::string(700 - 6, 'x') + "\n");
    EXPECT_EQ(std::string(settings.dpref), std::string(47, 'x'));
    load(std::string(599, 'y') + "ptime=42\n");
    EXPECT_EQ(settings.ptime, 42);
    load(std::string(598, 'y') + "ptime=42\n");
    EXPECT_EQ(settings.ptime, 1);

    // Binary garbage, NUL bytes and stray quotes.
    std::string garbage;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i)
        garbage.push_back(static_cast<char>(rng()));
    garbage += "\nport=\"\"3\n";
    garbage.push_back('\0');
    garbage += "port=7\nminit=\"unterminated\nparity=\"\"\"\n";
    ASSERT_EQ(load(garbage), 1);
    EXPECT_GE(settings.port, 1);
    EXPECT_LE(settings.port, 99);
    EXPECT_STREQ(settings.minit, "\"unterminated");
    EXPECT_EQ(settings.parity, 'N');

    EXPECT_EQ(settings_load(dir.file("missing.cfg").c_str()), 0);
    EXPECT_EQ(settings_load(dir.path().c_str()), 0);
}

TEST_F(SettingsFile, MissingFileLeavesSettingsAlone)
{
    settings.port = 42;
    EXPECT_EQ(settings_load(dir.file("none").c_str()), 0);
    EXPECT_EQ(settings.port, 42);
}

TEST_F(SettingsFile, WrittenFormat)
{
    std::string path = dir.file("K.CFG");
    ASSERT_EQ(settings_save(path.c_str()), 1);
    std::string text = read_file(path);
    const char *head =
        "; Kestrova 1.1 configuration\r\nport=1\r\nbaud=115200\r\nparity=\"N\"\r\ndata=8\r\nstop=1\r\n"
        "terminal=1\r\nstatline=1\r\necho=Off\r\naddlf=Off\r\nastriph=Off\r\ndestbs=On\r\nswapbs=0\r\n";
    EXPECT_EQ(text.substr(0, strlen(head)), head);
    EXPECT_NE(text.find("busy1=\"NO CARRIER\"\r\nbusy2=\"BUSY\"\r\nbusy3=\"VOICE\"\r\nbusy4=\"NO DIAL TONE\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("dcancel=\"^M\"\r\ndtime=60\r\n"), std::string::npos);  // the separator writes nothing
    EXPECT_EQ(text.find("zmodauto"), text.rfind("zmodauto"));                   // written once
    const char *tail = "\nmacro10=\"\"\r\ncom1=\"\"\r\ncom2=\"\"\r\ncom3=\"\"\r\ncom4=\"\"\r\ncom5=\"\"\r\ncom6=\"\"\r\n"
                       "com7=\"\"\r\ncom8=\"\"\r\n";
    ASSERT_GE(text.size(), strlen(tail));
    EXPECT_EQ(text.substr(text.size() - strlen(tail)), tail);
    EXPECT_NE(text.find("downdir=\"" + path_native("/opt/kestrova/DOWNLOAD") + "\"\r\n"), std::string::npos);
    // Every line ends in CR LF and nothing else is there.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r');
}

TEST_F(SettingsFile, SaveReplacesTheOldFileOnlyWhenComplete)
{
    std::string path = dir.file("K.CFG");
    write_file(path, "port=5\n");
    settings.port = 9;
    ASSERT_EQ(settings_save(path.c_str()), 1);
    EXPECT_NE(read_file(path).find("port=9\r\n"), std::string::npos);

    // No temporary files are left beside it.
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // No folder to write into.
    EXPECT_EQ(settings_save(dir.file("no/such/dir/K.CFG").c_str()), 0);
    EXPECT_EQ(settings_save(""), 0);
}

TEST_F(SettingsFile, SaveOnAFullDiskKeepsTheOldFile)
{
    std::string path = dir.file("K.CFG");
    write_file(path, "port=5\n");

    // A file-size limit makes every write past 100 bytes fail, as a full disk does.
    int code = 0;
    int result;
    {
        FileSizeLimit limit(100);
        if (!limit.active())
            GTEST_SKIP() << "no file-size limit on this system";
        result = settings_save(path.c_str(), &code);
    }

    EXPECT_EQ(result, 0);
    // The reason reaches the message, which names the file.
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(write_failure_text(path.c_str(), code), "Unable to write " + path + ": File too large");
    std::string missing = dir.file("no-such-folder/K.CFG");
    EXPECT_EQ(settings_save(missing.c_str(), &code), 0);
    EXPECT_EQ(write_failure_text(missing.c_str(), code), "Unable to write " + missing + ": No such file or directory");
    EXPECT_EQ(read_file(path), "port=5\n");
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // the abandoned temporary file is gone
}

TEST_F(SettingsFile, FoldersAndFilesFromEitherSystemAreReadAndWrittenInThisOnesForm)
{
    ASSERT_EQ(load("downdir=\"Z:\\transfers/down/\"\r\nupdir=\"/home/u/up\"\r\ncapfile=\"logs\\KESTROVA.CAP\"\r\n"
                   "image=\"C:\\Users\\u\\AppData\\Roaming\\Kestrova/KESTROVA.IMG\"\r\n"
                   "ansback=\"a/b\\c\"\r\ndpref=\"AT/\\\"\r\n"),
              1);
    const char other = kPathSeparator == '/' ? '\\' : '/';
    for (const char *path : {settings.downdir, settings.updir, settings.capfile, settings.image}) {
        EXPECT_EQ(strchr(path, other), nullptr) << path;
        EXPECT_NE(strchr(path, kPathSeparator), nullptr) << path;
    }
    EXPECT_EQ(std::string(settings.downdir), path_native("Z:/transfers/down/"));
    EXPECT_EQ(std::string(settings.capfile), path_native("logs/KESTROVA.CAP"));
    EXPECT_STREQ(settings.ansback, "a/b\\c") << "only folders and files are paths";
    EXPECT_STREQ(settings.dpref, "AT/\\");

    // A relative folder from the other system names the same folder here.
    std::string down = dir.file("down");
    ASSERT_TRUE(std::filesystem::create_directory(down));
    write_file(down + "/" + "X.BIN", "x");
    ASSERT_EQ(load("downdir=\"" + std::string(dir.path()) + other + "down" + other + "\"\r\n"), 1);
    EXPECT_EQ(file_exists(path_join(std::string(settings.downdir), "X.BIN").c_str()), 1) << settings.downdir;

    std::string path = dir.file("saved.cfg");
    ASSERT_EQ(settings_save(path.c_str()), 1);
    std::string text = read_file(path);
    for (const char *key : {"downdir=", "updir=", "capfile=", "usefile=", "image=", "printfile="}) {
        size_t at = text.find(std::string("\n") + key);
        ASSERT_NE(at, std::string::npos) << key;
        std::string line = text.substr(at + 1, text.find('\r', at) - at - 1);
        EXPECT_EQ(line.find(other), std::string::npos) << line;
    }
}

TEST_F(SettingsFile, SaveThenLoadGivesTheSameSettings)
{
    std::mt19937 rng(20261222);
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    auto random_text = [&](size_t limit) {
        std::string s;
        size_t len = rng() % (limit + 1);
        for (size_t i = 0; i < len; ++i) {
            char c;
            do
                c = static_cast<char>(rng() % 255 + 1);
            while (c == '\r' || c == '\n');
            s.push_back(c);
        }
        return s;
    };
    for (int round = 0; round < 50; ++round) {
        settings_defaults();
        for (size_t r = 0; r < count; ++r) {
            const SettingDesc &d = table[r];
            switch (d.kind) {
            case SettingKind::string:
            case SettingKind::no_connect: {
                int n = d.kind == SettingKind::no_connect ? kNoConnectCount : (d.group == kSettingGroupMacros ? kMacroCount : 1);
                for (int i = 0; i < n; ++i)
                    copy_bounded(setting_text(settings, d, i), random_text(static_cast<size_t>(d.limit)).c_str(), d.field_size);
                break;
            }
            case SettingKind::on_off:
                *setting_int(settings, d) = static_cast<int32_t>(rng() % 2);
                break;
            case SettingKind::choice:
                *setting_int(settings, d) = static_cast<int32_t>(rng() % static_cast<unsigned>(d.choice_count));
                break;
            case SettingKind::letter:
                *setting_text(settings, d) = "NEOMS"[rng() % 5];
                break;
            case SettingKind::number:
            case SettingKind::colour:
            case SettingKind::char_code:
            case SettingKind::long_number:
                *setting_int(settings, d) = static_cast<int32_t>(rng());
                break;
            case SettingKind::separator:
                break;
            }
        }
        settings_validate();
        settings_native_paths();
        Settings saved = settings;
        std::string path = dir.file("round.cfg");
        ASSERT_EQ(settings_save(path.c_str()), 1);
        settings_defaults();
        ASSERT_EQ(settings_load(path.c_str()), 1);
        ASSERT_EQ(memcmp(&saved, &settings, sizeof settings), 0) << "round " << round;
    }
}

TEST(KeyFile, LinesPairsAndLookups)
{
    TempDir dir;
    std::string path = dir.file("k.txt");
    write_file(path,
               "# comment\r\n; also\r\n[section]\r\n\r\nno equals sign\r\n"
               " Key One = \"quoted value\" \r\n=empty key\r\nk2=a=b\r\nKEY ONE=last\n"
               "long" + std::string(40, 'k') + "=" + std::string(300, 'v') + "\n");
    KeyFile kf;
    ASSERT_EQ(keyfile_read(kf, path.c_str()), 1);
    ASSERT_EQ(kf.pairs.size(), 5u);
    EXPECT_STREQ(kf.pairs[0].key, "Key One");
    EXPECT_STREQ(kf.pairs[0].value, "quoted value");
    EXPECT_STREQ(kf.pairs[1].key, "");
    EXPECT_STREQ(kf.pairs[1].value, "empty key");
    EXPECT_STREQ(keyfile_get(kf, "k2"), "a=b");
    EXPECT_STREQ(keyfile_get(kf, "key one"), "last");
    EXPECT_EQ(strlen(kf.pairs[4].key), 31u);
    EXPECT_EQ(strlen(kf.pairs[4].value), 259u);
    EXPECT_EQ(keyfile_get(kf, "absent"), nullptr);

    keyfile_free(kf);
    EXPECT_TRUE(kf.pairs.empty());
    EXPECT_EQ(keyfile_read(kf, dir.file("missing").c_str()), 0);
    EXPECT_TRUE(kf.pairs.empty());
}

TEST(KeyFile, ManyPairsGrowTheStore)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "key" + std::to_string(i) + "=" + std::to_string(i * 3) + "\n";
    write_file(dir.file("many"), text);
    KeyFile kf;
    ASSERT_EQ(keyfile_read(kf, dir.file("many").c_str()), 1);
    EXPECT_EQ(kf.pairs.size(), 1000u);
    EXPECT_STREQ(keyfile_get(kf, "KEY999"), "2997");
    EXPECT_STREQ(keyfile_get(kf, "key0"), "0");
}

// 100 MB of "a=" lines behind real settings: the settings are read, the rest is not kept
// (at most kKeyFileMaxPairs pairs, about 1.2 MB), and the trace says so.
TEST(KeyFile, AHugeFileIsReadOnlyAsFarAsTheTableCanUse)
{
    TempDir dir;
    std::string path = dir.file("huge.cfg");
    settings_defaults();
    settings.alarm = 1;
    ASSERT_EQ(settings_save(path.c_str()), 1);
    {
        FILE *f = fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::string chunk;
        for (int i = 0; i < (1 << 16); ++i)
            chunk += "a=\n";
        for (long written = 0; written < 100L * 1000 * 1000; written += static_cast<long>(chunk.size()))
            fwrite(chunk.data(), 1, chunk.size(), f);
        fclose(f);
    }
    KeyFile kf;
    ASSERT_EQ(keyfile_read(kf, path.c_str()), 1);
    EXPECT_LE(kf.pairs.size(), kKeyFileMaxPairs);
    EXPECT_GT(kf.ignored_from, 0);
    EXPECT_LE(kf.ignored_from, kKeyFileMaxBytes + 600);
    keyfile_free(kf);

    std::string trace = dir.file("trace.log");
    setenv("KESTROVA_DEBUG", trace.c_str(), 1);
    debug_trace_reset();
    settings_defaults();
    EXPECT_EQ(settings_load(path.c_str()), 1);
    debug_trace_reset();
    unsetenv("KESTROVA_DEBUG");
    EXPECT_EQ(settings.alarm, 1);
    EXPECT_NE(read_file(trace).find("ignored"), std::string::npos) << read_file(trace);
}
