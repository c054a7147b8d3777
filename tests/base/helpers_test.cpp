#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <regex>
#include <string>

#include "base/file_handle.h"
#include "base/helpers.h"
#include "base/sauce.h"
#include "platform/filesystem.h"
#include "os_support.h"
#include "temp_dir.h"

TEST(CopyBounded, CutsAndTerminates)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    copy_bounded(buf, "hello", 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');

    copy_bounded(buf, "hello world", sizeof buf);
    EXPECT_STREQ(buf, "hello w");
    copy_bounded(buf, nullptr, sizeof buf);
    EXPECT_STREQ(buf, "");

    buf[0] = 'q';
    copy_bounded(buf, "abc", 0);
    EXPECT_EQ(buf[0], 'q');
}

TEST(TrimBlanks, RemovesExactlyTabLfCrAndSpace)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"\t hello \r\n", "hello"},
        {"    ", ""},
        {"", ""},
        {"\fx\f", "\fx\f"},
        {"\vx", "\vx"},
        {" a b ", "a b"},
    };
    for (const Case &c : cases) {
        char buf[32];
        copy_bounded(buf, c.in, sizeof buf);
        EXPECT_STREQ(trim_blanks(buf), c.out) << "input [" << c.in << "]";
    }
}

TEST(CaseInsensitive, EqualAndContains)
{
    EXPECT_EQ(equal_nocase("Connect", "CONNECT"), 1);
    EXPECT_EQ(equal_nocase("Connect", "CONNECTED"), 0);
    EXPECT_EQ(equal_nocase("", ""), 1);
    EXPECT_EQ(equal_nocase("\x82", "\x90"), 0);  // only ASCII letters fold

    EXPECT_EQ(contains_nocase("NO CARRIER", "carr"), 1);
    EXPECT_EQ(contains_nocase("NO CARRIER", ""), 1);
    EXPECT_EQ(contains_nocase("", ""), 1);
    EXPECT_EQ(contains_nocase("", "a"), 0);
    EXPECT_EQ(contains_nocase("abab", "bac"), 0);
    EXPECT_EQ(contains_nocase("aab", "ab"), 1);
}

// The separator a join or an append adds: the system's own.
const std::string sep(1, kPathSeparator);

TEST(PathJoin, Table)
{
    struct Case {
        const char *dir;
        const char *name;
        std::string out;
    } cases[] = {
        {"C:\\APP\\", "X.CFG", "C:\\APP\\X.CFG"},
        {"C:\\APP", "X.CFG", "C:\\APP" + sep + "X.CFG"},
        {"C:\\APP\\", "D:\\X.CFG", "D:\\X.CFG"},
        {"C:\\APP\\", "\\X.CFG", "\\X.CFG"},
        {"C:\\APP\\", "", "C:\\APP\\"},
        {"/home/u", "", "/home/u" + sep},
        {"/home/u/", "dl/a.zip", "/home/u/dl/a.zip"},
        {"/home/u", "/etc/x", "/etc/x"},
        {"", "rel", "rel"},
        {nullptr, "rel", "rel"},
    };
    for (const Case &c : cases) {
        char out[64];
        path_join(out, sizeof out, c.dir, c.name);
        EXPECT_EQ(std::string(out), c.out) << (c.dir ? c.dir : "(null)") << " + " << c.name;
    }
}

TEST(PathJoin, OnlyAFixedFieldCutsAndNeverOverruns)
{
    std::string dir(600, 'd');
    std::string name(600, 'n');
    EXPECT_EQ(path_join(dir, name.c_str()), dir + sep + name);
    EXPECT_EQ(path_join(std::string(), name.c_str()), name);
    EXPECT_EQ(path_join(dir + "\\", "x"), dir + "\\x");
    EXPECT_EQ(path_join(dir, "/abs/x"), "/abs/x");

    char out[1024];
    path_join(out, sizeof out, dir.c_str(), name.c_str());
    EXPECT_EQ(std::string(out), (dir + sep + name).substr(0, 1023));

    char small[10];
    path_join(small, sizeof small, "/a", "bcdefghijk");
    EXPECT_EQ(std::string(small), "/a" + sep + "bcdefg");
}

TEST(PathToNative, EverySeparatorBecomesTheSystemsOwn)
{
    // Written by the other system, or by hand with either.
    const char *const paths[] = {"C:\\Users\\u\\AppData\\Roaming\\Kestrova/KESTROVA.CAP", "DOWNLOAD/sub\\",
                                 "/home/u/.local/share/kestrova", "\\\\server\\share/dl", "KESTROVA.CAP", ""};
    for (const char *path : paths) {
        std::string native = path_native(path);
        ASSERT_EQ(native.size(), strlen(path)) << path;
        for (size_t i = 0; i < native.size(); ++i)
            EXPECT_EQ(native[i], is_path_separator(path[i]) ? kPathSeparator : path[i]) << path << " at " << i;
        EXPECT_EQ(native.find(kPathSeparator == '/' ? '\\' : '/'), std::string::npos) << native;
        char field[64];
        copy_bounded(field, path, sizeof field);
        path_make_native(field);
        EXPECT_EQ(std::string(field), native) << "the fixed field's form";
    }
}

TEST(PathAddSeparator, AppendsOnlyWhenRoomAndMissing)
{
    char buf[6] = "abc";
    EXPECT_EQ(path_add_separator(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf), "abc" + sep);
    path_add_separator(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "abc" + sep);
    char full[5] = "abcd";
    path_add_separator(full, sizeof full);
    EXPECT_STREQ(full, "abcd");
    char empty[4] = "";
    path_add_separator(empty, sizeof empty);
    EXPECT_STREQ(empty, "");
}

TEST(PathBaseName, Table)
{
    EXPECT_STREQ(path_base_name("C:\\DL\\FILE.ZIP"), "FILE.ZIP");
    EXPECT_STREQ(path_base_name("A:FILE"), "FILE");
    EXPECT_STREQ(path_base_name("FILE"), "FILE");
    EXPECT_STREQ(path_base_name("/tmp/dir/"), "");

    char path[] = "/tmp/dir/name.txt";
    *path_base_name(path) = '\0';
    EXPECT_STREQ(path, "/tmp/dir/");
}

// A SAUCE record as art editors write it: "SAUCE00", the texts padded with spaces, the
// comment count at 104 and the flags (bit 0: iCE colours) at 105.
std::string sauce_record(const std::string &title, const std::string &author, int comments, int flags)
{
    std::string r = "SAUCE00";
    auto field = [&](const std::string &text, size_t width) { r += (text + std::string(width, ' ')).substr(0, width); };
    field(title, 35);
    field(author, 20);
    field("group", 20);
    field("20261224", 8);
    r += std::string(94 - r.size(), '\0');
    r += '\1';  // character data
    r += '\1';  // ANSI
    r += std::string(104 - r.size(), '\0');
    r += static_cast<char>(comments);
    r += static_cast<char>(flags);
    r += std::string(128 - r.size(), '\0');
    return r;
}

TEST(Sauce, RecordsAreReadAndLeftOutOfTheContent)
{
    const std::string art = "\x1b[33mART\r\n";
    const std::string comment = "COMNT" + std::string(64, 'c') + std::string(64, 'd');
    struct Case {
        const char *name;
        std::string file;
        bool present;
        long long content;
        const char *title;
        bool ice;
    } cases[] = {
        {"plain text", art, false, static_cast<long long>(art.size()), "", false},
        {"record after the EOF mark", art + "\x1a" + sauce_record("Brown", "artist", 0, 1), true, 10, "Brown", true},
        {"record without the mark", art + sauce_record("T", "", 0, 0), true, 10, "T", false},
        {"two comment lines", art + "\x1a" + comment + sauce_record("C", "a", 2, 0), true, 10, "C", false},
        {"a count without its comments", art + "\x1a" + sauce_record("N", "a", 3, 0), true, 10, "N", false},
        {"the id elsewhere", "SAUCE00" + art + std::string(200, 'x'), false, 217, "", false},
        {"too short for a record", "SAUCE00", false, 7, "", false},
        {"only a record", sauce_record("Only", "", 0, 0), true, 0, "Only", false},
        {"empty", "", false, -1, "", false},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("art.ans");
        write_file(path, c.file);
        FileHandle f = file_open(path.c_str(), "rb");
        ASSERT_TRUE(f);
        SauceRecord sauce = sauce_read(f.get());
        EXPECT_EQ(sauce.present, c.present);
        EXPECT_EQ(sauce.content_size, c.content);
        EXPECT_STREQ(sauce.title, c.title);
        EXPECT_EQ(sauce.ice_colours, c.ice);
        EXPECT_EQ(ftell(f.get()), 0L);  // left at the start for the reader
        if (c.present) {
            EXPECT_STREQ(sauce.group, "group");
        }
    }
}

TEST(FileQueries, ExistsSizeAndFreeSpace)
{
    TempDir dir;
    std::string f = dir.file("a.bin");
    write_file(f, std::string(1234, 'z'));

    EXPECT_EQ(file_exists(f.c_str()), 1);
    EXPECT_EQ(file_exists(dir.path().c_str()), 0);
    EXPECT_EQ(dir_exists(dir.path().c_str()), 1);
    EXPECT_EQ(dir_exists(dir.file("missing").c_str()), 0);
    EXPECT_EQ(file_exists(dir.file("missing").c_str()), 0);
    EXPECT_EQ(file_exists(""), 0);

    EXPECT_EQ(file_size(f.c_str()), 1234);
    EXPECT_EQ(file_size(dir.file("missing").c_str()), -1);

    EXPECT_GT(disk_free(dir.path().c_str()), 0);
    EXPECT_GT(disk_free(""), 0);
    EXPECT_GT(disk_free(nullptr), 0);
    EXPECT_EQ(disk_free(dir.file("missing").c_str()), -1);
}

TEST(DurationText, Table)
{
    struct Case {
        long seconds;
        const char *out;
    } cases[] = {
        {3725, "01:02:05"}, {0, "00:00:00"}, {-5, "00:00:00"}, {360000, "100:00:00"}, {59, "00:00:59"},
    };
    for (const Case &c : cases) {
        char out[24];
        duration_text(out, c.seconds);
        EXPECT_STREQ(out, c.out) << c.seconds;
    }
}

TEST(ClockTexts, DateAndTimeShapes)
{
    char date[11];
    char time[9];
    date_text(date);
    time_text(time);
    EXPECT_TRUE(std::regex_match(date, std::regex(R"((0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])-\d{4})"))) << date;
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)"))) << time;
}

TEST(ParseInt, Table)
{
    struct Case {
        const char *text;
        int fallback;
        int out;
    } cases[] = {
        {" 42x", 7, 42},       {"x42", 7, 7},          {"", 7, 7},
        {nullptr, 7, 7},       {"-17", 0, -17},        {"+5", 0, 5},
        {"-", 3, 3},           {"  ", 3, 3},           {"99999999999999", 0, INT_MAX},
        {"-99999999999999", 0, INT_MIN}, {"2147483647", 0, INT_MAX}, {"-2147483648", 0, INT_MIN},
        {"\t9", 0, 9},         {"0", 5, 0},            {"- 4", 8, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_int(c.text, c.fallback), c.out) << (c.text ? c.text : "(null)");
}

TEST(FileQueries, KeptOpenFilesAreNotInheritedByChildPrograms)
{
    TempDir dir;
    FILE *f = platform_fopen_private(dir.file("capture.cap").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(os_inherited_by_children(f));
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(read_file(dir.file("capture.cap")), "x");
    EXPECT_EQ(platform_fopen_private(dir.file("no/such/dir/x").c_str(), "ab"), nullptr);
}

TEST(WordWrap, BreaksBetweenWordsOnly)
{
    struct Case {
        const char *text;
        int width;
        const char *wrapped;
    } cases[] = {
        {"short", 10, "short"},
        {"exactly ten", 11, "exactly ten"},
        {"add your user to the dialout group", 25, "add your user to the\ndialout group"},
        {"one two\nthree four five", 10, "one two\nthree four\nfive"},
        {"averyveryverylongword x", 8, "averyver\nyverylon\ngword x"},
        {"", 5, ""},
        {"trailing \n", 20, "trailing \n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(word_wrap(c.text, c.width), c.wrapped) << c.text;
}
