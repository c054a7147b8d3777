// The DOS functions and the file viewer on a temporary folder, driven by scripted keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/popup.h"
#include "ui/dos_functions.h"
#include "ui/file_viewer.h"
#include "key_script.h"
#include "os_support.h"
#include "platform/directory.h"
#include "platform/file_times.h"
#include "platform/system_words.h"
#include "program_test.h"
#include "temp_dir.h"

namespace {

std::vector<KeyCode> menu_item(int index)
{
    std::vector<KeyCode> keys(static_cast<size_t>(index), Key::down);
    keys.push_back(Key::enter);
    return keys;
}

const std::vector<KeyCode> kEnter{Key::enter};

// The current directory as the program sees it.
std::string cwd()
{
    char here[4096];
    return platform_current_dir(here, sizeof here) ? here : "";
}

bool same_folder(const std::string &a, const std::string &b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// The names of a folder's entries in the order the file system keeps them.
std::vector<std::string> entries_of(const std::string &folder)
{
    std::vector<std::string> names;
    PlatformDir *d = platform_dir_open(folder.c_str());
    PlatformDirEntry e {};
    while (d != nullptr && platform_dir_next(d, &e))
        names.push_back(e.name);
    if (d != nullptr)
        platform_dir_close(d);
    return names;
}

void make_folder(const std::string &path)
{
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directory(path, error)) << path << ": " << error.message();
}

class DosFunctions : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        old_cwd = cwd();
        ASSERT_FALSE(old_cwd.empty());
        const char *t = getenv(os_temp_dir_variable());
        old_tmpdir = t != nullptr ? t : "";
        had_tmpdir = t != nullptr;
        make_folder(dir.file("work"));
        make_folder(dir.file("tmp"));
        setenv(os_temp_dir_variable(), dir.file("tmp").c_str(), 1);
        ASSERT_EQ(platform_change_dir(dir.file("work").c_str()), 1);
        keys = std::make_unique<ScriptedConsole>();
    }
    void TearDown() override
    {
        keys.reset();
        if (platform_change_dir(old_cwd.c_str()) != 1)
            ADD_FAILURE() << "cannot go back to " << old_cwd;
        if (had_tmpdir)
            setenv(os_temp_dir_variable(), old_tmpdir.c_str(), 1);
        else
            unsetenv(os_temp_dir_variable());
    }
    void play(std::vector<KeyCode> k)
    {
        keys.reset();
        keys = std::make_unique<ScriptedConsole>();
        keys->play(std::move(k));
    }
    // 1 when some screen the command waited on shows the text.
    bool shown(const std::string &text)
    {
        for (const ShadowScreen &s : keys->screens())
            if (screen_text(s).find(text) != std::string::npos)
                return true;
        return false;
    }
    // The temporary folder's files (the listing must never stay behind).
    std::vector<std::string> temp_files()
    {
        std::vector<std::string> names;
        for (const std::string &name : entries_of(dir.file("tmp")))
            if (name != "." && name != "..")
                names.push_back(name);
        return names;
    }

    TempDir dir;
    std::string old_cwd, old_tmpdir;
    bool had_tmpdir = false;
    std::unique_ptr<ScriptedConsole> keys;
};

TEST_F(DosFunctions, MenuItemsAndEscDoNothing)
{
    play({Key::esc});
    dos_functions_menu();
    const ShadowScreen &s = keys->screens().at(0);
    for (const char *item : {platform_words().file_functions, "Change directory", "Delete a file", "List directory", "Rename a file",
                             "View a file", "Free disk space", "eXit"})
        EXPECT_NE(screen_text(s).find(item), std::string::npos) << item;
}

TEST_F(DosFunctions, ChangeDirectoryStartsWithTheCurrentOneAndReportsFailures)
{
    std::string start = cwd();
    make_folder("sub");
    play(menu_item(0) + std::vector<KeyCode>{Key::end, '/'} + typed("sub") + kEnter);
    dos_functions_menu();
    EXPECT_TRUE(shown("New current directory:"));
    EXPECT_TRUE(shown(start.substr(start.size() > 40 ? start.size() - 40 : 0)));
    EXPECT_TRUE(same_folder(cwd(), start + "/sub")) << cwd();

    struct Case {
        const char *name;
        std::vector<KeyCode> answer;
    } cases[] = {
        {"missing", typed("no-such-folder")},
        {"empty", {Key::ctrl_y}},
        {"a file", typed("../x.txt")},
    };
    write_file(dir.file("work/x.txt"), "x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string here = cwd();
        play(menu_item(0) + c.answer + kEnter);
        dos_functions_menu();
        EXPECT_TRUE(shown("That directory does not exist."));
        EXPECT_EQ(cwd(), here);
    }
}

TEST_F(DosFunctions, DeleteAsksWithNoPreselected)
{
    write_file("a.txt", "a");
    play(menu_item(1) + typed("a.txt") + kEnter + kEnter);  // Enter takes the preselected No
    dos_functions_menu();
    EXPECT_TRUE(shown("Delete a.txt?"));
    EXPECT_TRUE(path_exists("a.txt"));
    const ShadowScreen *asked = nullptr;
    for (const ShadowScreen &one : keys->screens())
        if (screen_text(one).find("Delete a.txt?") != std::string::npos)
            asked = &one;
    ASSERT_NE(asked, nullptr);
    const ShadowScreen &question = *asked;
    size_t at = screen_text(question).find("Delete a.txt?");
    int x = static_cast<int>(at % 81);
    int row = static_cast<int>(at / 81);
    EXPECT_EQ(question.cells[row][x + 15].attr, attr_title());  // Yes
    EXPECT_EQ(question.cells[row][x + 20].attr, attr_bar());    // No

    play(menu_item(1) + typed(dir.file("work/a.txt")) + kEnter + std::vector<KeyCode>{'y'});
    dos_functions_menu();
    EXPECT_TRUE(shown("Delete a.txt?"));  // the base name only
    EXPECT_FALSE(path_exists("a.txt"));
    EXPECT_FALSE(shown("Unable to delete that file."));
}

TEST_F(DosFunctions, DeleteFailuresAreReported)
{
    make_folder("folder");
    for (const char *name : {"missing.txt", "folder"}) {
        SCOPED_TRACE(name);
        play(menu_item(1) + typed(name) + kEnter + std::vector<KeyCode>{'y'});
        dos_functions_menu();
        EXPECT_TRUE(shown("Unable to delete that file."));
    }
    EXPECT_TRUE(path_exists("folder"));
}

TEST_F(DosFunctions, RenameMovesAndNeverReplaces)
{
    make_folder("sub");
    write_file("a.txt", "first");
    play(menu_item(3) + typed("a.txt") + kEnter + typed("sub/b.txt") + kEnter);
    dos_functions_menu();
    EXPECT_TRUE(shown("Rename which file?"));
    EXPECT_TRUE(shown("New name:"));
    EXPECT_FALSE(path_exists("a.txt"));
    EXPECT_EQ(read_file("sub/b.txt"), "first");

    write_file("c.txt", "second");
    play(menu_item(3) + typed("c.txt") + kEnter + typed("sub/b.txt") + kEnter);
    dos_functions_menu();
    EXPECT_TRUE(shown("Unable to rename that file."));
    EXPECT_EQ(read_file("c.txt"), "second");
    EXPECT_EQ(read_file("sub/b.txt"), "first");

    play(menu_item(3) + typed("missing") + kEnter + typed("other") + kEnter);
    dos_functions_menu();
    EXPECT_TRUE(shown("Unable to rename that file."));

    // An empty first answer asks nothing more.
    play(menu_item(3) + kEnter);
    dos_functions_menu();
    EXPECT_FALSE(shown("New name:"));
}

TEST_F(DosFunctions, FreeSpaceNamesTheCurrentDirectory)
{
    play(menu_item(5) + kEnter);
    dos_functions_menu();
    EXPECT_TRUE(shown("bytes free on the current drive"));
    EXPECT_TRUE(shown("(" + cwd().substr(0, 30)));
}

// The listing as the viewer showed it, row 1 onwards of the first screen.
std::vector<std::string> listing_rows(const ShadowScreen &s)
{
    std::vector<std::string> rows;
    for (int r = 1; r < 24; ++r)
        rows.push_back(row_text(s, r));
    return rows;
}

TEST_F(DosFunctions, ListShowsAFolderWithDotDotButNeverDotAndLeavesNoFile)
{
    make_folder("sub");
    write_file("one.txt", "12345");
    write_file("TWO.TXT", "");
    write_file("noext", "1");
    write_file(".hidden", "1");
    play(menu_item(2) + kEnter + std::vector<KeyCode>{Key::esc});
    dos_functions_menu();
    EXPECT_TRUE(shown("Directory or file specification:"));
    const ShadowScreen *view = nullptr;
    for (const ShadowScreen &s : keys->screens())
        if (row_text(s, 0, 1, 8) == "Viewing ")
            view = &s;
    ASSERT_NE(view, nullptr);
    // In the system's own spelling (Windows turns the slashes round).
    std::string listing = std::filesystem::path(dir.file("tmp") + "/ksdir").make_preferred().string();
    EXPECT_NE(row_text(*view, 0).find(listing), std::string::npos) << row_text(*view, 0);
    std::vector<std::string> rows = listing_rows(*view);
    EXPECT_EQ(rows[0].substr(0, 18), " Directory of *.* ");
    EXPECT_EQ(rows[1], std::string(80, ' '));
    // The order the file system gives.
    std::vector<std::string> expected_names;
    for (const std::string &name : entries_of("."))
        if (name != ".")
            expected_names.push_back(name);
    ASSERT_EQ(expected_names.size(), 6u);
    for (size_t i = 0; i < expected_names.size(); ++i) {
        std::string row = rows[2 + i];
        std::string name = row.substr(1, 40);
        EXPECT_EQ(name.substr(0, expected_names[i].size()), expected_names[i]);
        bool folder = expected_names[i] == "sub" || expected_names[i] == "..";
        EXPECT_EQ(row.substr(41, 10) == "     <DIR>", folder) << row;
        if (expected_names[i] == "one.txt") {
            EXPECT_EQ(row.substr(41, 13), "           5 ") << row;
        }
    }
    EXPECT_EQ(rows[8], std::string(80, ' '));
    EXPECT_EQ(rows[9].substr(0, 15), " 6 file(s)     ");
    EXPECT_NE(rows[9].find(" bytes free"), std::string::npos);
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(DosFunctions, ListingLinesAndPatterns)
{
    make_folder("sub");
    write_file("sub/inner.dat", std::string(1234, 'x'));
    write_file("one.txt", "1");
    write_file("two.TXT", "1");
    write_file("noext", "1");
    struct tm when {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_isdst = -1;
    ASSERT_EQ(platform_set_file_mtime("sub/inner.dat", mktime(&when)), 1);
    ASSERT_EQ(platform_set_file_mtime("sub", mktime(&when)), 1);

    struct Case {
        const char *asked;
        std::vector<std::string> names;  // in any order
        std::string header;
    } cases[] = {
        {"sub", {"..", "inner.dat"}, std::string(" Directory of sub") + kPathSeparator + "*.*"},
        {"sub/", {"..", "inner.dat"}, " Directory of sub/*.*"},
        {"*.txt", {"one.txt", "two.TXT"}, " Directory of *.txt"},
        {"*.*", {"..", "sub", "one.txt", "two.TXT", "noext"}, " Directory of *.*"},
        {"noext.*", {"noext"}, " Directory of noext.*"},
        {"???.txt", {"one.txt", "two.TXT"}, " Directory of ???.txt"},
        {"*.zzz", {}, " Directory of *.zzz"},
        {"missing/*.*", {}, " Directory of missing/*.*"},
        {"", {}, " Directory of "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        std::string path;
        ASSERT_EQ(dos_write_listing(c.asked, path), 1);
        std::string text = read_file(path);
        std::filesystem::remove(path);
        EXPECT_EQ(text.rfind(c.header + "\r\n\r\n", 0), 0u) << text;
        size_t listed = 0;
        for (const std::string &name : c.names)
            if (text.find("\r\n " + name + " ") != std::string::npos)
                ++listed;
        EXPECT_EQ(listed, c.names.size()) << text;
        std::string count = "\r\n\r\n " + std::to_string(c.names.size()) + " file(s)     ";
        EXPECT_NE(text.find(count), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 13), " bytes free\r\n");
        EXPECT_EQ(text.find("\r\n .    "), std::string::npos);
    }
    std::string path;
    ASSERT_EQ(dos_write_listing("sub", path), 1);
    std::string text = read_file(path);
    std::filesystem::remove(path);
    char file_line[200];
    snprintf(file_line, sizeof file_line, " %-40s %11d  03-07-2024 09:05\r\n", "inner.dat", 1234);
    EXPECT_NE(text.find(file_line), std::string::npos) << text;
    ASSERT_EQ(dos_write_listing("*.*", path), 1);
    text = read_file(path);
    std::filesystem::remove(path);
    char dir_line[200];
    snprintf(dir_line, sizeof dir_line, " %-40s     <DIR>   03-07-2024 09:05\r\n", "sub");
    EXPECT_NE(text.find(dir_line), std::string::npos) << text;
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(DosFunctions, AListingThatCannotBeWrittenShowsNothing)
{
    setenv(os_temp_dir_variable(), dir.file("no-such-temp").c_str(), 1);
    play(menu_item(2) + kEnter);
    dos_functions_menu();
    for (const ShadowScreen &s : keys->screens())
        EXPECT_NE(row_text(s, 0, 1, 8), "Viewing ");
}

class FileViewer : public DosFunctions {
protected:
    std::string numbered(int count)
    {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        return text;
    }
};

TEST_F(FileViewer, ScrollingStopsAtTheLimits)
{
    write_file("ten.txt", numbered(10));
    write_file("hundred.txt", numbered(100));
    struct Case {
        const char *name;
        const char *file;
        std::vector<KeyCode> keys;
        const char *first_row;
        int count;
    } cases[] = {
        {"ten: opening", "ten.txt", {}, "line 1", 10},
        {"ten: down", "ten.txt", {Key::down}, "line 1", 10},
        {"ten: pgdn", "ten.txt", {Key::pgdn}, "line 1", 10},
        {"ten: end", "ten.txt", {Key::end}, "line 1", 10},
        {"hundred: pgdn", "hundred.txt", {Key::pgdn}, "line 24", 100},
        {"hundred: end", "hundred.txt", {Key::end}, "line 78", 100},
        {"hundred: end, down", "hundred.txt", {Key::end, Key::down}, "line 78", 100},
        {"hundred: end, pgdn", "hundred.txt", {Key::end, Key::pgdn}, "line 78", 100},
        {"hundred: pgdn x5", "hundred.txt", {Key::pgdn, Key::pgdn, Key::pgdn, Key::pgdn, Key::pgdn}, "line 78", 100},
        {"hundred: end, up", "hundred.txt", {Key::end, Key::up}, "line 77", 100},
        {"hundred: pgdn, pgup", "hundred.txt", {Key::down, Key::pgdn, Key::pgup}, "line 2", 100},
        {"hundred: pgup at the top", "hundred.txt", {Key::pgup, Key::up}, "line 1", 100},
        {"hundred: end, home", "hundred.txt", {Key::end, Key::home}, "line 1", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        play(c.keys + std::vector<KeyCode>{Key::esc});
        view_file(c.file);
        const ShadowScreen &s = keys->screens().at(c.keys.size());
        std::string first = c.first_row;
        EXPECT_EQ(row_text(s, 1, 0, static_cast<int>(first.size()) + 1), first + " ");
        int top = std::stoi(first.substr(5));
        char footer[120];
        snprintf(footer, sizeof footer, " \x18 \x19 PgUp PgDn Home End - scroll     Esc - exit        Line %d of %d", top,
                 c.count);
        EXPECT_EQ(row_text(s, 24, 0, static_cast<int>(strlen(footer))), footer);
        if (c.count == 100 && top == 78) {
            EXPECT_EQ(row_text(s, 23, 0, 9), "line 100 ");
        }
    }
}

TEST_F(FileViewer, LayoutColoursTabsAndLongLines)
{
    settings.statfore = 14;
    settings.statback = 4;
    settings.deffg = 7;
    settings.defbg = 1;
    std::string long_line;
    for (int i = 0; i < 200; ++i)
        long_line += static_cast<char>('0' + i % 10);
    std::string very_long(600, 'v');
    write_file("mixed.txt", "abc\tX\n\tY\r\n" + long_line + "\n" + very_long + "\nlast\r\r\n");
    play({Key::esc});
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            shadow_screen.cells[y][x] = ScreenCell{'#', 0x2A};
    shadow_screen.cursor_column = 5;
    shadow_screen.cursor_row = 6;
    ShadowScreen before = shadow_screen;
    view_file("mixed.txt");
    const ShadowScreen &s = keys->screens().at(0);
    EXPECT_EQ(row_text(s, 0), " Viewing mixed.txt" + std::string(62, ' '));
    EXPECT_EQ(s.cells[0][0].attr, 0x4E);
    EXPECT_EQ(s.cells[24][79].attr, 0x4E);
    EXPECT_EQ(s.cells[5][79].attr, 0x17);
    EXPECT_EQ(row_text(s, 1, 0, 10), "abc     X ");
    EXPECT_EQ(row_text(s, 2, 0, 10), "        Y ");
    EXPECT_EQ(row_text(s, 3), long_line.substr(0, 80));
    EXPECT_EQ(row_text(s, 4), std::string(80, 'v'));  // 511 characters, then the rest
    EXPECT_EQ(row_text(s, 5), std::string(80, 'v'));
    EXPECT_EQ(row_text(s, 6, 0, 5), "last ");
    EXPECT_EQ(row_text(s, 7), std::string(80, ' '));
    EXPECT_NE(row_text(s, 24).find("Line 1 of 6"), std::string::npos);
    EXPECT_EQ(s.cursor_visible, 0);
    EXPECT_EQ(memcmp(shadow_screen.cells, before.cells, sizeof before.cells), 0);
    EXPECT_EQ(shadow_screen.cursor_column, 5);
    EXPECT_EQ(shadow_screen.cursor_row, 6);
}

// On the 24-row screen of an 80x24 window: 22 lines of text, the key line on the last row,
// a page as long as the text shown.
TEST_F(FileViewer, A24RowScreenHasTheKeyLineOnItsLastRow)
{
    write_file("hundred.txt", numbered(100));
    play({Key::pgdn, Key::end, Key::esc});
    console_set_screen_rows(24);
    ASSERT_EQ(shadow_screen.rows, 24);
    view_file("hundred.txt");
    ASSERT_EQ(keys->screens().size(), 3u);
    const ShadowScreen &first = keys->screens().at(0);
    EXPECT_EQ(row_text(first, 22, 0, 8), "line 22 ");
    EXPECT_NE(row_text(first, 23).find("PgUp PgDn Home End - scroll"), std::string::npos) << row_text(first, 23);
    EXPECT_NE(row_text(first, 23).find("Line 1 of 100"), std::string::npos) << row_text(first, 23);
    EXPECT_EQ(row_text(keys->screens().at(1), 1, 0, 8), "line 23 ");
    const ShadowScreen &end = keys->screens().at(2);
    EXPECT_EQ(row_text(end, 22, 0, 9), "line 100 ");
    EXPECT_NE(row_text(end, 23).find("Line 79 of 100"), std::string::npos) << row_text(end, 23);
}

TEST_F(FileViewer, AnArtFilesSauceRecordIsLeftOutAndItsTitleShown)
{
    std::string record = "SAUCE00" + std::string("Brown Study") + std::string(24, ' ') + "artist" +
                         std::string(14, ' ');
    record += std::string(128 - record.size(), '\0');
    write_file("art.ans", "one\r\ntwo\r\n\x1a" + record);
    play({Key::esc});
    view_file("art.ans");
    const ShadowScreen &s = keys->screens().at(0);
    EXPECT_EQ(row_text(s, 0, 0, 43), " Viewing art.ans - \"Brown Study\" by artist ");
    EXPECT_EQ(row_text(s, 1, 0, 4), "one ");
    EXPECT_EQ(row_text(s, 2, 0, 4), "two ");
    EXPECT_EQ(row_text(s, 3, 0, 10), std::string(10, ' '));
    EXPECT_NE(row_text(s, 24).find("Line 1 of 2"), std::string::npos);
}

TEST_F(FileViewer, MissingFilesAndFoldersAreReported)
{
    make_folder("folder");
    for (const char *name : {"missing.txt", "folder"}) {
        SCOPED_TRACE(name);
        play({Key::enter});
        view_file(name);
        EXPECT_TRUE(shown("Unable to open that file."));
        EXPECT_TRUE(shown("View file"));
    }
    write_file("v.txt", numbered(3));
    play(menu_item(4) + typed("v.txt") + kEnter + std::vector<KeyCode>{Key::esc});
    dos_functions_menu();
    EXPECT_TRUE(shown("View which file?"));
    EXPECT_TRUE(shown("Viewing v.txt"));
}

}  // namespace
