#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/names.h"
#include "base/helpers.h"
#include "dialdir_fixture.h"
#include "os_support.h"

namespace {

using DialDirectoryFile = DialdirTest;

std::string foreign_protected(const std::string &plain)
{
    TempDir other;
    use_key_folder(other.file("config"));
    char out[kProtectedTextSize];
    EXPECT_EQ(platform_protect_text(plain.c_str(), out, sizeof out), 1);
    return out;
}

}  // namespace

TEST_F(DialDirectoryFile, LinesAreReadByTheTable)
{
    struct Case {
        const char *name;
        std::string line;
        std::function<void(DialEntry &)> expect;  // changes from the short-line defaults
    } cases[] = {
        {"only a name, any case of the tag", "ENTRY=Joe", [](DialEntry &e) { copy_bounded(e.name, "Joe", 26); }},
        {"tag alone", "entry=", [](DialEntry &) {}},
        {"values kept and corrected", "entry=A|555|0|e|9|5|7|9|2",
         [](DialEntry &e) {
             copy_bounded(e.name, "A", 26);
             copy_bounded(e.number, "555", 40);
             e.parity = 'E', e.data = 9, e.stop = 5, e.echo = 2;
         }},
        {"every field", "entry=Board|555-1234|2400|o|7|2|0|4|1|1|1|0|1|3|pw|12-31-99|17",
         [](DialEntry &e) {
             copy_bounded(e.name, "Board", 26);
             copy_bounded(e.number, "555-1234", 40);
             e.baud = 2400, e.parity = 'O', e.data = 7, e.stop = 2, e.terminal = 0, e.protocol = 4;
             e.echo = e.addlf = e.strip = 1, e.destbs = 0, e.bsdel = 1, e.prefix = 3;
             copy_bounded(e.password, "pw", 24);
             copy_bounded(e.lastcall, "12-31-99", 12);
             e.calls = 17;
         }},
        {"blanks kept in text, not in numbers", "entry= Bob | 55 | 1200 |M| 7x|+2|\t3",
         [](DialEntry &e) {
             copy_bounded(e.name, " Bob ", 26);
             copy_bounded(e.number, " 55 ", 40);
             e.baud = 1200, e.parity = 'M', e.data = 7, e.stop = 2, e.terminal = 3;
         }},
        {"negative speed, odd parity letter", "entry=x||-300|q", [](DialEntry &e) { copy_bounded(e.name, "x", 26); }},
        {"numbers without digits take defaults", "entry=||abc|s|-|x|y|z|q|q|q|q|q|q",
         [](DialEntry &e) { e.parity = 'S'; }},
        {"ranges", "entry=||1|N|1|1|-1|-1|0|0|0|0|0|4", [](DialEntry &e) { e.baud = 1, e.data = 1, e.stop = 1, e.destbs = 0; }},
        {"negative and huge kept where no correction", "entry=||300|N|-7|99999999999|4|0|-1|0|0|-5|2|2|||-3",
         [](DialEntry &e) {
             e.baud = 300, e.data = -7, e.stop = 2147483647, e.terminal = 4, e.protocol = 0, e.echo = -1;
             e.destbs = -5, e.bsdel = 2, e.prefix = 2, e.calls = -3;
         }},
        {"texts cut to their lengths",
         "entry=" + std::string(30, 'n') + "|" + std::string(kDialNumberMax + 6, '5') + "|||||||||||||" + std::string(30, 'p') + "|" +
             std::string(15, 'd'),
         [](DialEntry &e) {
             copy_bounded(e.name, std::string(25, 'n').c_str(), 26);
             copy_bounded(e.number, std::string(kDialNumberMax, '5').c_str(), kDialNumberMax + 1);
             copy_bounded(e.password, std::string(23, 'p').c_str(), 24);
             copy_bounded(e.lastcall, std::string(11, 'd').c_str(), 12);
         }},
        {"a bar after the 17th field ends it", "entry=a|b|||||||||||||||9|ignored|more",
         [](DialEntry &e) {
             copy_bounded(e.name, "a", 26);
             copy_bounded(e.number, "b", 40);
             e.calls = 9;
         }},
        {"leading blanks before the tag are trimmed", "  \tentry=Z  \t", [](DialEntry &e) { copy_bounded(e.name, "Z", 26); }},
    };
    for (const Case &c : cases) {
        load_text("; header\r\n" + c.line + "\r\n");
        ASSERT_EQ(dialdir.count, 20) << c.name;
        DialEntry want = line_defaults();
        c.expect(want);
        EXPECT_EQ(describe(dialdir.entries[0]), describe(want)) << c.name;
        DialEntry blank;
        dialentry_blank(blank);
        EXPECT_EQ(describe(dialdir.entries[1]), describe(blank)) << c.name << ": padding is blank";
    }
}

TEST_F(DialDirectoryFile, OnlyEntryLinesCount)
{
    load_text("; Kestrova dialing directory\r\n"
              "entry=One\r\n"
              "entr=No\r\n"
              "entry =No\r\n"
              "name=No\n"
              "\r\n"
              "Entry=Two\n"
              "# entry=No\n"
              "eNtRy=Three");
    ASSERT_EQ(dialdir.count, 20);
    EXPECT_STREQ(dialdir.entries[0].name, "One");
    EXPECT_STREQ(dialdir.entries[1].name, "Two");
    EXPECT_STREQ(dialdir.entries[2].name, "Three");
    EXPECT_EQ(dialentry_is_empty(dialdir.entries[3]), 1);
}

TEST_F(DialDirectoryFile, AMissingFileGivesBlankEntriesAndIsNotCreated)
{
    dialdir.marked[3] = true;
    dialdir_load(dir_file().c_str());
    EXPECT_EQ(dialdir.count, 20);
    EXPECT_EQ(dialdir.dir_path, dir_file());
    EXPECT_FALSE(path_exists(dir_file()));
    EXPECT_FALSE(dialdir.marked[3]) << "a load clears the marks";
    DialEntry blank;
    dialentry_blank(blank);
    for (const DialEntry &e : dialdir.entries)
        EXPECT_EQ(describe(e), describe(blank));
}

TEST_F(DialDirectoryFile, TheBlankEntryFollowsTheSettings)
{
    DialEntry e;
    memset(&e, 0x5a, sizeof e);
    dialentry_blank(e);
    EXPECT_EQ(describe(e), "name='' number='' baud=38400 parity=E data=7 stop=2 terminal=2 protocol=6 echo=1 addlf=1 "
                           "strip=1 destbs=0 bsdel=1 prefix=1 password='' lastcall='' calls=0");
}

TEST_F(DialDirectoryFile, LoadingStopsAt999Entries)
{
    std::string text;
    for (int i = 1; i <= 1200; ++i)
        text += "entry=E" + std::to_string(i) + "\r\n";
    load_text(text);
    ASSERT_EQ(dialdir.count, 999);
    EXPECT_STREQ(dialdir.entries[998].name, "E999");
    EXPECT_TRUE(dialdir.lines_ignored) << "said, so start-up can trace it";
    text.resize(text.find("entry=E1000"));
    load_text(text);
    EXPECT_EQ(dialdir.count, 999);
    EXPECT_FALSE(dialdir.lines_ignored);
}

TEST_F(DialDirectoryFile, ALongLineIsReadAsFurtherLines)
{
    // 1023 characters fill the first read; what follows on the same line is read as a line of its own.
    std::string first = "entry=" + std::string(1017, 'N');
    load_text(first + "entry=Second|123\r\n" + std::string(3000, 'x') + "\r\nentry=Third\r\n");
    EXPECT_STREQ(dialdir.entries[0].name, std::string(25, 'N').c_str());
    EXPECT_STREQ(dialdir.entries[1].name, "Second");
    EXPECT_STREQ(dialdir.entries[1].number, "123");
    EXPECT_STREQ(dialdir.entries[2].name, "Third");
    EXPECT_EQ(dialentry_is_empty(dialdir.entries[3]), 1);
}

TEST_F(DialDirectoryFile, BinaryGarbageLoadsWithValidFields)
{
    std::mt19937 rng(6101);
    for (int round = 0; round < 50; ++round) {
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            if (rng() % 40 == 0)
                text += "entry=";
            text.push_back(static_cast<char>(rng() % 256));
            if (rng() % 30 == 0)
                text.push_back('|');
        }
        load_text(text);
        ASSERT_GE(dialdir.count, 20);
        ASSERT_LE(dialdir.count, 999);
        for (const DialEntry &e : dialdir.entries) {
            EXPECT_GT(e.baud, 0);
            EXPECT_NE(strchr("NEOMS", e.parity), nullptr);
            EXPECT_TRUE(e.terminal >= 0 && e.terminal <= 4);
            EXPECT_TRUE(e.protocol >= 0 && e.protocol < kProtocolCount);
            EXPECT_TRUE(e.prefix >= 1 && e.prefix <= 3);
            EXPECT_LE(strlen(e.name), 25u);
            EXPECT_LE(strlen(e.password), 23u);
        }
    }
}

TEST_F(DialDirectoryFile, GrowAppendsBlankEntriesUpTo999)
{
    struct Case {
        int from, ask, want;
    } cases[] = {{0, 20, 20}, {20, 25, 25}, {25, 10, 25}, {25, -1, 25}, {25, 5000, 999}, {999, 1000, 999}};
    dialdir_reset();
    for (const Case &c : cases) {
        ASSERT_EQ(dialdir.count, c.from);
        EXPECT_EQ(dialdir_grow(c.ask), c.want) << c.ask;
        EXPECT_EQ(static_cast<int>(dialdir.entries.size()), c.want);
    }
    EXPECT_EQ(dialdir.entries[998].baud, 38400);
}

TEST_F(DialDirectoryFile, TheFileIsWrittenInItsFormat)
{
    dialdir_load(dir_file().c_str());
    DialEntry &e = dialdir.entries[0];
    copy_bounded(e.name, "Board", sizeof e.name);
    copy_bounded(e.number, "555-1234", sizeof e.number);
    copy_bounded(e.lastcall, "01-02-03", sizeof e.lastcall);
    e.calls = 5;
    ASSERT_EQ(dialdir_save(), 1);
    std::string text = read_file(dir_file());
    EXPECT_EQ(text.substr(0, text.find("entry=")),
              "; Kestrova dialing directory\r\n"
              "; name|number|baud|parity|data|stop|terminal|protocol|echo|addlf|strip|destbs|bsdel|prefix|password|"
              "lastcall|calls\r\n");
    std::vector<std::string> lines = entry_lines(text);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "entry=Board|555-1234|38400|E|7|2|2|6|1|1|1|0|1|1||01-02-03|5");
    EXPECT_EQ(lines[19], "entry=||38400|E|7|2|2|6|1|1|1|0|1|1|||0");
    EXPECT_EQ(text.size() - text.rfind("\r\n"), 2u) << "the last line ends with CR LF";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
}

TEST_F(DialDirectoryFile, AFiveEntryFileIsSavedWithTwentyLines)
{
    load_text("entry=1\nentry=2\nentry=3\nentry=4\nentry=5\n");
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[4], "entry=5||38400|N|8|1|1|6|0|0|0|1|0|1|||0");
}

// The character set is an 18th field, written only where it is not CP437, so older files
// read as CP437 and files without such entries stay as they were.
TEST_F(DialDirectoryFile, TheCharacterSetIsAnOptionalLastField)
{
    load_text("entry=Old||2400|N|8|1|1|6|0|0|0|1|0|1|||3\n"
              "entry=Utf||2400|N|8|1|1|6|0|0|0|1|0|1|||3|1\n"
              "entry=Latin||2400|N|8|1|1|6|0|0|0|1|0|1|||3|2||more\n"
              "entry=Bad||2400|N|8|1|1|6|0|0|0|1|0|1|||3|7\n");
    EXPECT_EQ(dialdir.entries[0].charset, charset_cp437);
    EXPECT_EQ(dialdir.entries[1].charset, charset_utf8);
    EXPECT_EQ(dialdir.entries[2].charset, charset_latin1);
    EXPECT_EQ(dialdir.entries[3].charset, charset_cp437);
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    EXPECT_EQ(lines[0], "entry=Old||2400|N|8|1|1|6|0|0|0|1|0|1|||3");
    EXPECT_EQ(lines[1], "entry=Utf||2400|N|8|1|1|6|0|0|0|1|0|1|||3|1");
    EXPECT_EQ(lines[2], "entry=Latin||2400|N|8|1|1|6|0|0|0|1|0|1|||3|2");
    EXPECT_EQ(lines[3], "entry=Bad||2400|N|8|1|1|6|0|0|0|1|0|1|||3");
    settings.charset = charset_utf8;
    DialEntry blank;
    dialentry_blank(blank);
    EXPECT_EQ(blank.charset, charset_utf8);
}

// The terminal type a host is told is a 19th field, written only when set (with the
// character set's field before it, CP437 as 0); only a terminfo name's characters are kept.
TEST_F(DialDirectoryFile, TheTerminalTypeIsAnOptionalFieldAfterTheCharacterSet)
{
    load_text("entry=Old||2400|N|8|1|1|6|0|0|0|1|0|1|||3|2\n"
              "entry=Xterm||2400|N|8|1|1|6|0|0|0|1|0|1|||3|1|xterm-256color\n"
              "entry=Odd||2400|N|8|1|1|6|0|0|0|1|0|1|||3|0|v t;1$(rm)0\x01\xe9" "2\n"
              "entry=Empty||2400|N|8|1|1|6|0|0|0|1|0|1|||3|0|\n");
    EXPECT_STREQ(dialdir.entries[0].termtype, "");
    EXPECT_STREQ(dialdir.entries[1].termtype, "xterm-256color");
    EXPECT_STREQ(dialdir.entries[2].termtype, "vt1rm02");
    EXPECT_STREQ(dialdir.entries[3].termtype, "");
    copy_bounded(dialdir.entries[4].termtype, "Eterm|x", sizeof dialdir.entries[4].termtype);
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    EXPECT_EQ(lines[0], "entry=Old||2400|N|8|1|1|6|0|0|0|1|0|1|||3|2");
    EXPECT_EQ(lines[1], "entry=Xterm||2400|N|8|1|1|6|0|0|0|1|0|1|||3|1|xterm-256color");
    EXPECT_EQ(lines[2], "entry=Odd||2400|N|8|1|1|6|0|0|0|1|0|1|||3|0|vt1rm02");
    EXPECT_EQ(lines[3], "entry=Empty||2400|N|8|1|1|6|0|0|0|1|0|1|||3");
    EXPECT_EQ(lines[4].substr(lines[4].size() - 9), "|0|Etermx");
    DialEntry blank;
    dialentry_blank(blank);
    EXPECT_STREQ(blank.termtype, "");
}

// A direct-line entry's flow control is a 20th field, written only when it is not none,
// with the character set and terminal type fields before it, empty as they are.
TEST_F(DialDirectoryFile, TheFlowControlIsAnOptionalFieldAfterTheTerminalType)
{
    load_text("entry=Board|/dev/ttyKESTROVA9|115200|N|8|1|1|6|0|0|0|1|0|1|||3\n"
              "entry=Hard|/dev/ttyKESTROVA9|115200|N|8|1|1|6|0|0|0|1|0|1|||3|0||1\n"
              "entry=Soft|./ttyX|115200|N|8|1|1|6|0|0|0|1|0|1|||3|1|vt100|2\n"
              "entry=Bad|./ttyX|115200|N|8|1|1|6|0|0|0|1|0|1|||3|0||9\n");
    EXPECT_EQ(dialdir.entries[0].flow, direct_flow_none);
    EXPECT_EQ(dialdir.entries[1].flow, direct_flow_hard);
    EXPECT_EQ(dialdir.entries[2].flow, direct_flow_soft);
    EXPECT_EQ(dialdir.entries[3].flow, direct_flow_none);
    dialdir.entries[0].flow = direct_flow_soft;
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    EXPECT_EQ(lines[0], "entry=Board|/dev/ttyKESTROVA9|115200|N|8|1|1|6|0|0|0|1|0|1|||3|0||2");
    EXPECT_EQ(lines[1], "entry=Hard|/dev/ttyKESTROVA9|115200|N|8|1|1|6|0|0|0|1|0|1|||3|0||1");
    EXPECT_EQ(lines[2], "entry=Soft|./ttyX|115200|N|8|1|1|6|0|0|0|1|0|1|||3|1|vt100|2");
    EXPECT_EQ(lines[3], "entry=Bad|./ttyX|115200|N|8|1|1|6|0|0|0|1|0|1|||3");
}

// The script run after the entry's connect is a 21st field, written only when set, with
// the fields before it as they are; a '|' in it cannot split the line.
TEST_F(DialDirectoryFile, TheScriptIsAnOptionalFieldAfterTheFlowControl)
{
    load_text("entry=Plain|5551000|115200|N|8|1|1|6|0|0|0|1|0|1|||3\n"
              "entry=Login|5551000|115200|N|8|1|1|6|0|0|0|1|0|1|||3|0||0|login.lua\n"
              "entry=Board|/dev/ttyKESTROVA9|115200|N|8|1|1|6|0|0|0|1|0|1|||3|1|vt100|2|/home/me/uboot-loady.lua\n");
    EXPECT_STREQ(dialdir.entries[0].script, "");
    EXPECT_STREQ(dialdir.entries[1].script, "login.lua");
    EXPECT_STREQ(dialdir.entries[2].script, "/home/me/uboot-loady.lua");
    EXPECT_EQ(dialdir.entries[2].flow, direct_flow_soft);
    copy_bounded(dialdir.entries[0].script, "bbs|mail.lua", sizeof dialdir.entries[0].script);
    dialdir.entries[1].script[0] = '\0';
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    EXPECT_EQ(lines[0], "entry=Plain|5551000|115200|N|8|1|1|6|0|0|0|1|0|1|||3|0||0|bbs/mail.lua");
    EXPECT_EQ(lines[1], "entry=Login|5551000|115200|N|8|1|1|6|0|0|0|1|0|1|||3");
    EXPECT_EQ(lines[2], "entry=Board|/dev/ttyKESTROVA9|115200|N|8|1|1|6|0|0|0|1|0|1|||3|1|vt100|2|/home/me/uboot-loady.lua");
}

// A device's stable name is longer than any phone number; it is kept whole.
TEST_F(DialDirectoryFile, ADeviceByItsStableNameIsKeptWhole)
{
    const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    load_text("entry=Board|" + by_id + "|115200|N|8|1|1|6|0|0|0|1|0|1|||3\n");
    EXPECT_EQ(dialdir.entries[0].number, by_id);
    ASSERT_EQ(dialdir_save(), 1);
    EXPECT_EQ(entry_lines(read_file(dir_file()))[0].find(by_id), 12u);
}

TEST(DirectoryNumbers, APathIsADeviceAndAnythingElseIsNot)
{
    const struct {
        const char *number;
        int device;
    } cases[] = {
        {"/dev/ttyKESTROVA0", 1}, {"./ttyX", 1}, {"../pty/a", 1}, {"\\\\.\\COM12", 1},
        {"555-1234", 0}, {"5/5", 0}, {"1-800-555/1234", 0}, {"telnet://host", 0}, {"host:23", 0},
        {".5551234", 0}, {"", 0}, {" /dev/ttyKESTROVA0", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dialentry_number_is_device(c.number), c.device) << c.number;
}

TEST_F(DialDirectoryFile, SeparatorsInTextsBecomeSlashesInFileAndMemory)
{
    dialdir_load(dir_file().c_str());
    DialEntry &e = dialdir.entries[0];
    copy_bounded(e.name, "a|b\rc\nd", sizeof e.name);
    copy_bounded(e.number, "5|5", sizeof e.number);
    dialentry_set_password(e, "p|w\r\n");
    copy_bounded(e.lastcall, "x", sizeof e.lastcall);
    ASSERT_EQ(dialdir_save(), 1);
    EXPECT_STREQ(e.name, "a/b/c/d");
    EXPECT_STREQ(e.number, "5/5");
    EXPECT_STREQ(e.password, "p/w//");
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    EXPECT_EQ(lines[0].rfind("entry=a/b/c/d|5/5|", 0), 0u) << lines[0];
    dialdir_load(dir_file().c_str());
    EXPECT_STREQ(dialdir.entries[0].password, "p/w//");
}

TEST_F(DialDirectoryFile, GeneratedDirectoriesComeBackFromTheFile)
{
    std::mt19937 rng(6102);
    auto text = [&](size_t limit) {
        std::string s;
        size_t n = rng() % (limit + 1);
        for (size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>(rng() % 255 + 1));  // any byte but NUL: '|', CR, LF included
        return s;
    };
    auto number = [&]() { return static_cast<int32_t>(rng()); };
    for (int round = 0; round < 5; ++round) {
        dialdir_load(dir_file().c_str());
        dialdir_grow(20 + static_cast<int>(rng() % 200));
        for (DialEntry &e : dialdir.entries) {
            copy_bounded(e.name, text(25).c_str(), sizeof e.name);
            copy_bounded(e.number, text(39).c_str(), sizeof e.number);
            e.baud = static_cast<int32_t>(rng() % 0x7fffffff) + 1;
            e.parity = "NEOMS"[rng() % 5];
            e.data = number(), e.stop = number();
            e.terminal = static_cast<int32_t>(rng() % 5);
            e.protocol = static_cast<int32_t>(rng() % 7);
            e.echo = number(), e.addlf = number(), e.strip = number(), e.destbs = number(), e.bsdel = number();
            e.prefix = static_cast<int32_t>(rng() % 3) + 1;
            dialentry_set_password(e, text(23).c_str());
            std::string date = text(11);
            for (char &c : date)
                if (c == '|' || c == '\r' || c == '\n')
                    c = '-';  // never written by the program
            copy_bounded(e.lastcall, date.c_str(), sizeof e.lastcall);
            e.calls = number();
        }
        ASSERT_EQ(dialdir_save(), 1);
        std::vector<std::string> saved;
        for (const DialEntry &e : dialdir.entries)
            saved.push_back(describe(e));
        std::string file = read_file(dir_file());

        dialdir_load(dir_file().c_str());
        ASSERT_EQ(dialdir.count, static_cast<int>(saved.size()));
        for (size_t i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(describe(dialdir.entries[i]), saved[i]) << "entry " << i + 1;
            if (strlen(dialdir.entries[i].password) >= 8) {
                EXPECT_EQ(file.find(dialdir.entries[i].password), std::string::npos)
                    << "password in the clear: entry " << i + 1;
            }
        }
    }
}

TEST_F(DialDirectoryFile, PasswordsAreWrittenProtectedAndReadBack)
{
    load_text("entry=Board|555|||||||||||||handwritten|01-01-99|3\r\n");
    EXPECT_STREQ(dialdir.entries[0].password, "handwritten") << "a plain field is the password";
    ASSERT_EQ(dialdir_save(), 1);
    std::string text = read_file(dir_file());
    EXPECT_EQ(text.find("handwritten"), std::string::npos);
    std::string field = password_field(entry_lines(text)[0]);
    EXPECT_EQ(platform_is_protected_text(field.c_str()), 1) << field;
    EXPECT_EQ(password_field(entry_lines(text)[1]), "") << "an empty password stays an empty field";

    platform_protection_reset();  // as a later run would
    dialdir_load(dir_file().c_str());
    EXPECT_STREQ(dialdir.entries[0].password, "handwritten");
    EXPECT_EQ(std::string(dialdir.entries[0].password_kept), field) << "the field as read";
    EXPECT_STREQ(dialdir.entries[0].lastcall, "01-01-99");
    EXPECT_EQ(dialdir.entries[0].calls, 3);
}

TEST_F(DialDirectoryFile, AValueThisMachineCannotOpenIsKeptByteForByte)
{
    std::string foreign = foreign_protected("theirs");
    use_key_folder(dir.file("config"));
    char opened[kProtectedTextSize];
    if (platform_unprotect_text(foreign.c_str(), opened, sizeof opened) == 1)
        GTEST_SKIP() << "one key per user on this system (DPAPI): the other platform's values below";
    std::string forged = foreign;
    forged[10] = forged[10] == 'x' ? 'y' : 'x';
    load_text("entry=A|1|||||||||||||" + foreign + "|02-02-02|1\r\nentry=B|2|||||||||||||" + forged + "\r\n");
    EXPECT_STREQ(dialdir.entries[0].password, "") << "shown as no password";
    EXPECT_EQ(std::string(dialdir.entries[0].password_kept), foreign);
    ASSERT_EQ(dialdir_save(), 1);
    std::vector<std::string> lines = entry_lines(read_file(dir_file()));
    EXPECT_EQ(password_field(lines[0]), foreign);
    EXPECT_EQ(password_field(lines[1]), forged);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 11), "|02-02-02|1");

    // A new password replaces the kept value.
    dialentry_set_password(dialdir.entries[0], "mine");
    ASSERT_EQ(dialdir_save(), 1);
    lines = entry_lines(read_file(dir_file()));
    EXPECT_NE(password_field(lines[0]), foreign);
    dialdir_load(dir_file().c_str());
    EXPECT_STREQ(dialdir.entries[0].password, "mine");
}

// A directory file carried over from the other platform: its protected values have the
// other form, and values of this platform's form that this user cannot open.
TEST_F(DialDirectoryFile, AnotherPlatformsValueIsKeptByteForByte)
{
    const std::string values[] = {
        "KSP1:" + std::string(69, 'Q') + "-_9",
        "KSD1:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA" + std::string(200, 'A') + "==",
    };
    for (const std::string &value : values) {
        load_text("entry=A|1|||||||||||||" + value + "|02-02-02|1\r\n");
        EXPECT_EQ(platform_is_protected_text(value.c_str()), 1) << value;
        EXPECT_STREQ(dialdir.entries[0].password, "") << value;
        EXPECT_EQ(std::string(dialdir.entries[0].password_kept), value);
        ASSERT_EQ(dialdir_save(), 1);
        EXPECT_EQ(password_field(entry_lines(read_file(dir_file()))[0]), value);
    }
}

TEST_F(DialDirectoryFile, SaveOnAFullDiskKeepsTheOldFile)
{
    load_text("entry=Old\r\n");
    std::string old_text = read_file(dir_file());
    dialdir_grow(300);
    copy_bounded(dialdir.entries[0].name, "New", sizeof dialdir.entries[0].name);

    // A file-size limit makes every write past 200 bytes fail, as a full disk does.
    int result;
    {
        FileSizeLimit limit(200);
        if (!limit.active())
            GTEST_SKIP() << "no file-size limit on this system";
        result = dialdir_save();
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(dir_file()), old_text);
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "the abandoned temporary file is gone";
    EXPECT_EQ(dialdir.count, 300) << "the entries in memory stay";
    EXPECT_STREQ(dialdir.entries[0].name, "New");
}

TEST_F(DialDirectoryFile, AFileThatCannotBeCreatedIsNotWritten)
{
    std::string missing_folder = dir.file("no/such/KESTROVA.DIR");
    dialdir_load(missing_folder.c_str());
    EXPECT_EQ(dialdir_save(), 0);
    EXPECT_FALSE(path_exists(dir.file("no")));

    // A long path is kept whole, never cut to another file's name; a name longer than the
    // file system takes cannot be saved, and says so.
    std::string too_long = dir.path() + "/" + std::string(300, 'L');
    dialdir_load(too_long.c_str());
    EXPECT_EQ(dialdir.count, 20);
    EXPECT_EQ(dialdir.dir_path, too_long);
    EXPECT_EQ(dialdir_save(), 0);
}

TEST_F(DialDirectoryFile, SavingReplacesTheFileButKeepsItsMode)
{
    load_text("entry=A\r\n");
    if (!os_set_file_mode(dir_file(), 0600))
        GTEST_SKIP() << "no permission bits on this system";
    long long before = os_file_id(dir_file());
    ASSERT_EQ(dialdir_save(), 1);
    EXPECT_NE(before, os_file_id(dir_file())) << "a new file renamed over the old one";
    EXPECT_EQ(os_file_mode(dir_file()) & 0777, 0600);
}
