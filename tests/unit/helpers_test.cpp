#include <gtest/gtest.h>

#include <fcntl.h>

#include <climits>
#include <cstring>
#include <regex>
#include <string>

#include "base/helpers.h"
#include "platform/filesystem.h"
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

TEST(PathJoin, Table)
{
    struct Case {
        const char *dir;
        const char *name;
        const char *out;
    } cases[] = {
        {"C:\\APP\\", "X.CFG", "C:\\APP\\X.CFG"},
        {"C:\\APP", "X.CFG", "C:\\APP/X.CFG"},
        {"C:\\APP\\", "D:\\X.CFG", "D:\\X.CFG"},
        {"C:\\APP\\", "\\X.CFG", "\\X.CFG"},
        {"C:\\APP\\", "", "C:\\APP\\"},
        {"/home/u", "", "/home/u/"},
        {"/home/u/", "dl/a.zip", "/home/u/dl/a.zip"},
        {"/home/u", "/etc/x", "/etc/x"},
        {"", "rel", "rel"},
        {nullptr, "rel", "rel"},
    };
    for (const Case &c : cases) {
        char out[64];
        path_join(out, sizeof out, c.dir, c.name);
        EXPECT_STREQ(out, c.out) << (c.dir ? c.dir : "(null)") << " + " << c.name;
    }
}

TEST(PathJoin, OnlyAFixedFieldCutsAndNeverOverruns)
{
    std::string dir(600, 'd');
    std::string name(600, 'n');
    EXPECT_EQ(path_join(dir, name.c_str()), dir + "/" + name);
    EXPECT_EQ(path_join(std::string(), name.c_str()), name);
    EXPECT_EQ(path_join(dir + "\\", "x"), dir + "\\x");
    EXPECT_EQ(path_join(dir, "/abs/x"), "/abs/x");

    char out[1024];
    path_join(out, sizeof out, dir.c_str(), name.c_str());
    EXPECT_EQ(std::string(out), (dir + "/" + name).substr(0, 1023));

    char small[10];
    path_join(small, sizeof small, "/a", "bcdefghijk");
    EXPECT_STREQ(small, "/a/bcdefg");
}

TEST(PathAddSeparator, AppendsOnlyWhenRoomAndMissing)
{
    char buf[6] = "abc";
    EXPECT_EQ(path_add_separator(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "abc/");
    path_add_separator(buf, sizeof buf);
    EXPECT_STREQ(buf, "abc/");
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
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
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
