#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "dialdir/fon_import.h"
#include "dialdir_fixture.h"

namespace {

// One 86-byte record, laid out field by field.
struct FonRecord {
    std::string name = "Board";
    std::string number = "555-1234";
    uint8_t speed = 4;  // 9600
    uint8_t parity = 0;
    uint8_t data = 8;
    uint8_t stop = 1;
    std::string date = "010203";
    uint16_t calls = 7;
    uint8_t terminal = 1;
    uint8_t protocol = 'Z';
    uint8_t flags = 0;
    uint8_t prefix = 1;
    std::string password;

    std::string bytes() const
    {
        std::string r(86, '\0');
        auto put = [&](size_t at, size_t size, const std::string &text) { r.replace(at, std::min(size, text.size()), text.substr(0, size)); };
        put(0, 25, name);
        put(25, 17, number);
        r[42] = static_cast<char>(speed);
        r[43] = static_cast<char>(parity);
        r[44] = static_cast<char>(data);
        r[45] = static_cast<char>(stop);
        put(46, 12, std::string(12, '\x77'));  // unused bytes must not matter
        put(58, 6, date);
        r[64] = static_cast<char>(calls & 0xff);
        r[65] = static_cast<char>(calls >> 8);
        r[66] = static_cast<char>(terminal);
        r[67] = static_cast<char>(protocol);
        r[68] = static_cast<char>(flags);
        r[69] = r[70] = '\x55';
        r[71] = static_cast<char>(prefix);
        put(72, 14, password);
        return r;
    }
};

std::string fon_header(unsigned count, const std::string &signature = "\x1a\x29\x2b\x2e")
{
    std::string h(64, '\x33');
    h.replace(0, 4, signature);
    h[6] = static_cast<char>(count & 0xff);
    h[7] = static_cast<char>(count >> 8);
    return h;
}

std::string fon_file(const std::vector<FonRecord> &records, int announced = -1)
{
    std::string f = fon_header(announced >= 0 ? static_cast<unsigned>(announced) : static_cast<unsigned>(records.size()));
    for (const FonRecord &r : records)
        f += r.bytes();
    return f;
}

std::vector<FonRecord> numbered(int n, const char *stem = "R")
{
    std::vector<FonRecord> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        records[static_cast<size_t>(i)].name = std::string(stem).append(std::to_string(i + 1));
    return records;
}

class FonImport : public DialdirTest {
protected:
    std::string fon_path() const { return dir.file("LEGACY.FON"); }

    int import(const std::string &bytes, bool replace)
    {
        write_file(fon_path(), bytes);
        return fon_import(fon_path().c_str(), replace);
    }

    // A directory of `total` entries whose first `used` are named U1, U2, ...
    void directory_with(int total, int used)
    {
        std::remove(dir_file().c_str());
        dialdir_load(dir_file().c_str());
        dialdir_grow(total);
        for (int i = 0; i < used; ++i)
            copy_bounded(dialdir.entries[static_cast<size_t>(i)].name, std::string("U").append(std::to_string(i + 1)).c_str(), 26);
    }
};

}  // namespace

TEST_F(FonImport, RecordFieldsBecomeEntryFields)
{
    // The expectation starts from a blank entry with the record's default values applied.
    struct Case {
        const char *what;
        std::function<void(FonRecord &)> record;
        std::function<void(DialEntry &)> expect;
    } cases[] = {
        {"the default record", [](FonRecord &) {}, [](DialEntry &) {}},
        {"speed 0", [](FonRecord &r) { r.speed = 0; }, [](DialEntry &e) { e.baud = 300; }},
        {"speed 8", [](FonRecord &r) { r.speed = 8; }, [](DialEntry &e) { e.baud = 115200; }},
        {"speed 9 keeps the setting", [](FonRecord &r) { r.speed = 9; }, [](DialEntry &e) { e.baud = 38400; }},
        {"parity 2", [](FonRecord &r) { r.parity = 2; }, [](DialEntry &e) { e.parity = 'O'; }},
        {"parity 4", [](FonRecord &r) { r.parity = 4; }, [](DialEntry &e) { e.parity = 'S'; }},
        {"parity 5 keeps the setting", [](FonRecord &r) { r.parity = 5; }, [](DialEntry &e) { e.parity = 'E'; }},
        {"data 7", [](FonRecord &r) { r.data = 7; }, [](DialEntry &e) { e.data = 7; }},
        {"data 6 keeps the setting", [](FonRecord &r) { r.data = 6; }, [](DialEntry &e) { e.data = 7; }},
        {"stop 2", [](FonRecord &r) { r.stop = 2; }, [](DialEntry &e) { e.stop = 2; }},
        {"stop 3 keeps the setting", [](FonRecord &r) { r.stop = 3; }, [](DialEntry &e) { e.stop = 2; }},
        {"date 123199", [](FonRecord &r) { r.date = "123199"; }, [](DialEntry &e) { copy_bounded(e.lastcall, "12-31-99", 12); }},
        {"month 13", [](FonRecord &r) { r.date = "133199"; }, [](DialEntry &e) { e.lastcall[0] = '\0'; }},
        {"month 0", [](FonRecord &r) { r.date = "003199"; }, [](DialEntry &e) { e.lastcall[0] = '\0'; }},
        {"day 32", [](FonRecord &r) { r.date = "013299"; }, [](DialEntry &e) { e.lastcall[0] = '\0'; }},
        {"a blank in the date", [](FonRecord &r) { r.date = "12 199"; }, [](DialEntry &e) { e.lastcall[0] = '\0'; }},
        {"calls 65535", [](FonRecord &r) { r.calls = 65535; }, [](DialEntry &e) { e.calls = 65535; }},
        {"terminal 4", [](FonRecord &r) { r.terminal = 4; }, [](DialEntry &e) { e.terminal = 4; }},
        {"terminal 0", [](FonRecord &r) { r.terminal = 0; }, [](DialEntry &e) { e.terminal = 0; }},
        {"terminal 5 becomes 1", [](FonRecord &r) { r.terminal = 5; }, [](DialEntry &e) { e.terminal = 1; }},
        {"protocol z", [](FonRecord &r) { r.protocol = 'z'; }, [](DialEntry &) {}},
        {"protocol a", [](FonRecord &r) { r.protocol = 'a'; }, [](DialEntry &e) { e.protocol = 0; }},
        {"protocol 1", [](FonRecord &r) { r.protocol = '1'; }, [](DialEntry &e) { e.protocol = 2; }},
        {"protocol E", [](FonRecord &r) { r.protocol = 'E'; }, [](DialEntry &e) { e.protocol = 5; }},
        {"protocol Q gives defproto", [](FonRecord &r) { r.protocol = 'Q'; }, [](DialEntry &e) { e.protocol = 3; }},
        {"protocol NUL gives defproto", [](FonRecord &r) { r.protocol = 0; }, [](DialEntry &e) { e.protocol = 3; }},
        {"flags 4", [](FonRecord &r) { r.flags = 4; }, [](DialEntry &e) { e.destbs = 0; }},
        {"flags 0x1b", [](FonRecord &r) { r.flags = 0x1b; },
         [](DialEntry &e) { e.echo = e.addlf = e.bsdel = e.strip = 1; }},
        {"flags 0xff", [](FonRecord &r) { r.flags = 0xff; },
         [](DialEntry &e) { e.echo = e.addlf = e.bsdel = e.strip = 1, e.destbs = 0; }},
        {"prefix 3", [](FonRecord &r) { r.prefix = 3; }, [](DialEntry &e) { e.prefix = 3; }},
        {"prefix 0", [](FonRecord &r) { r.prefix = 0; }, [](DialEntry &e) { e.prefix = 1; }},
        {"prefix 4", [](FonRecord &r) { r.prefix = 4; }, [](DialEntry &e) { e.prefix = 1; }},
        {"a full name field", [](FonRecord &r) { r.name = std::string(25, 'W'); },
         [](DialEntry &e) { copy_bounded(e.name, std::string(25, 'W').c_str(), 26); }},
        {"a name of blanks", [](FonRecord &r) { r.name = std::string(25, ' '); }, [](DialEntry &e) { e.name[0] = '\0'; }},
        {"blanks kept before, dropped after", [](FonRecord &r) { r.name = "  Two  "; },
         [](DialEntry &e) { copy_bounded(e.name, "  Two", 26); }},
        {"separators in texts", [](FonRecord &r) { r.name = "a|b\rc"; r.number = "1\n2"; r.password = "p|w"; },
         [](DialEntry &e) {
             copy_bounded(e.name, "a/b/c", 26);
             copy_bounded(e.number, "1/2", 40);
             copy_bounded(e.password, "p/w", 24);
         }},
        {"a full number field and password", [](FonRecord &r) { r.number = std::string(17, '9'); r.password = std::string(14, 'P'); },
         [](DialEntry &e) {
             copy_bounded(e.number, std::string(17, '9').c_str(), 40);
             copy_bounded(e.password, std::string(14, 'P').c_str(), 24);
         }},
        {"text after a NUL is ignored", [](FonRecord &r) { r.name = std::string("ab\0cd", 5); }, [](DialEntry &e) { copy_bounded(e.name, "ab", 26); }},
    };
    for (const Case &c : cases) {
        FonRecord record;
        c.record(record);
        ASSERT_EQ(import(fon_file({record}), true), 1) << c.what;
        DialEntry want;
        dialentry_blank(want);
        copy_bounded(want.name, "Board", 26);
        copy_bounded(want.number, "555-1234", 40);
        want.baud = 9600, want.parity = 'N', want.data = 8, want.stop = 1, want.terminal = 1, want.protocol = 6;
        want.echo = want.addlf = want.strip = want.bsdel = 0, want.destbs = 1;
        copy_bounded(want.lastcall, "01-02-03", 12);
        want.calls = 7;
        c.expect(want);
        EXPECT_EQ(describe(dialdir.entries[0]), describe(want)) << c.what;
    }
}

TEST_F(FonImport, OnlyTheRecordsPresentAreRead)
{
    struct Case {
        const char *what;
        std::string bytes;
        int result;
        int named;  // entries with a name afterwards
    } cases[] = {
        {"50 announced, 10 present", fon_file(numbered(10), 50), 10, 10},
        {"3 announced, 5 present", fon_file(numbered(5), 3), 3, 3},
        {"a partial last record", fon_file(numbered(2), 3) + FonRecord().bytes().substr(0, 50), 2, 2},
        {"a header alone", fon_header(5), 0, 0},
        {"none announced", fon_file(numbered(4), 0), 0, 0},
    };
    for (const Case &c : cases) {
        directory_with(20, 2);
        EXPECT_EQ(import(c.bytes, true), c.result) << c.what;
        EXPECT_EQ(dialdir.count, 20) << c.what;
        int named = 0;
        for (const DialEntry &e : dialdir.entries)
            named += e.name[0] != '\0' ? 1 : 0;
        EXPECT_EQ(named, c.named) << c.what;
    }
}

TEST_F(FonImport, ReplacingWith1200RecordsStopsAt999)
{
    directory_with(20, 0);
    EXPECT_EQ(import(fon_file(numbered(1200)), true), 999);
    EXPECT_EQ(dialdir.count, 999);
    EXPECT_STREQ(dialdir.entries[998].name, "R999");
}

TEST_F(FonImport, AddingFillsTheEmptyEntriesAfterTheLastUsedOne)
{
    directory_with(20, 3);
    dialdir.marked[4] = true;
    last_dial_list.indices[0] = 2;
    last_dial_list.count = 1;
    EXPECT_EQ(import(fon_file(numbered(5)), false), 5);
    EXPECT_EQ(dialdir.count, 20);
    EXPECT_STREQ(dialdir.entries[2].name, "U3");
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(dialdir.entries[static_cast<size_t>(3 + i)].name, ("R" + std::to_string(i + 1)).c_str());
    EXPECT_EQ(dialentry_is_empty(dialdir.entries[8]), 1);
    EXPECT_TRUE(dialdir.marked[4]) << "add mode keeps the marks";
    EXPECT_EQ(last_dial_list.count, 1) << "and the last dial list";
}

TEST_F(FonImport, AddingAfterAUsedLastEntryAppends)
{
    directory_with(20, 0);
    copy_bounded(dialdir.entries[19].number, "999", 40);
    EXPECT_EQ(import(fon_file(numbered(5)), false), 5);
    EXPECT_EQ(dialdir.count, 25);
    EXPECT_STREQ(dialdir.entries[20].name, "R1");
    EXPECT_STREQ(dialdir.entries[24].name, "R5");
}

TEST_F(FonImport, AddingStopsWhenTheDirectoryIsFull)
{
    directory_with(990, 990);
    EXPECT_EQ(import(fon_file(numbered(20)), false), 9);
    EXPECT_EQ(dialdir.count, 999);
    EXPECT_STREQ(dialdir.entries[998].name, "R9");
}

TEST_F(FonImport, EmptyRecordsTakeAPlaceOnlyWhenReplacing)
{
    std::vector<FonRecord> records = numbered(3);
    records[1].name = "";
    records[1].number = "   ";
    records[1].speed = 0;
    records[1].flags = 1;

    directory_with(20, 5);
    dialdir.marked[1] = true;
    last_dial_list.count = 3;
    EXPECT_EQ(import(fon_file(records), true), 2);
    EXPECT_EQ(dialentry_is_empty(dialdir.entries[1]), 1);
    EXPECT_EQ(dialdir.entries[1].baud, 300) << "the empty record's line settings";
    EXPECT_EQ(dialdir.entries[1].echo, 1);
    EXPECT_STREQ(dialdir.entries[2].name, "R3");
    EXPECT_STREQ(dialdir.entries[3].name, "") << "the old entries are gone";
    EXPECT_FALSE(dialdir.marked[1]) << "replacing clears the marks";
    EXPECT_EQ(last_dial_list.count, 0) << "and empties the last dial list";

    directory_with(20, 1);
    EXPECT_EQ(import(fon_file(records), false), 2);
    EXPECT_STREQ(dialdir.entries[1].name, "R1");
    EXPECT_STREQ(dialdir.entries[2].name, "R3");
}

TEST_F(FonImport, WhatIsNotAFonFileLeavesTheDirectoryAlone)
{
    struct Case {
        const char *what;
        std::string bytes;  // empty name: no file at all
        bool file;
    } cases[] = {
        {"no file", "", false},
        {"an empty file", "", true},
        {"63 bytes", fon_header(1).substr(0, 63), true},
        {"a wrong signature", fon_header(1, "\x1a\x29\x2b\x2f") + FonRecord().bytes(), true},
        {"a directory file", "; Kestrova dialing directory\r\nentry=A\r\n" + std::string(100, ' '), true},
    };
    for (const Case &c : cases) {
        load_text("entry=Keep|1\r\n");
        std::string file_before = read_file(dir_file());
        dialdir.marked[0] = true;
        last_dial_list.count = 2;
        std::vector<std::string> before;
        for (const DialEntry &e : dialdir.entries)
            before.push_back(describe(e));

        std::remove(fon_path().c_str());
        if (c.file)
            write_file(fon_path(), c.bytes);
        EXPECT_EQ(fon_import(fon_path().c_str(), true), -1) << c.what;
        std::vector<std::string> after;
        for (const DialEntry &e : dialdir.entries)
            after.push_back(describe(e));
        EXPECT_EQ(after, before) << c.what;
        EXPECT_TRUE(dialdir.marked[0]) << c.what;
        EXPECT_EQ(last_dial_list.count, 2) << c.what;
        EXPECT_EQ(read_file(dir_file()), file_before) << c.what << ": nothing saved";
    }
    EXPECT_EQ(fon_import(dir.path().c_str(), true), -1) << "a folder";
    EXPECT_EQ(fon_import(nullptr, true), -1);
}

TEST_F(FonImport, TheResultIsSavedWithProtectedPasswords)
{
    std::vector<FonRecord> records = numbered(2);
    records[0].password = "topsecret";
    dialdir_load(dir_file().c_str());
    EXPECT_EQ(import(fon_file(records), true), 2);
    std::string text = read_file(dir_file());
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
    const std::string start = "entry=R1|555-1234|9600|N|8|1|1|6|0|0|0|1|0|1|";
    size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos) << text;
    std::string field = text.substr(at + start.size(), text.find('|', at + start.size()) - at - start.size());
    EXPECT_EQ(platform_is_protected_text(field.c_str()), 1) << field;
    EXPECT_EQ(dialdir.dir_path, dir_file()) << "the directory keeps its file name";

    platform_protection_reset();
    dialdir_load(dir_file().c_str());
    EXPECT_STREQ(dialdir.entries[0].password, "topsecret");
    EXPECT_STREQ(dialdir.entries[1].name, "R2");
    EXPECT_EQ(dialdir.count, 20);
}
