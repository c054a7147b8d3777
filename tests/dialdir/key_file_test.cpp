// The key file spoilt in each of the ways POSIX file ownership and modes allow: a save
// still writes every password field exactly as it was read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/helpers.h"
#include "dialdir_fixture.h"

namespace {

using DialDirectoryFile = DialdirTest;

}  // namespace

// However the key is unusable, a save writes every password field exactly as it was read:
// a protected one, and a plain one from a hand-written file (never erased, never made
// plainer); a password that was never in the file is left out.
TEST_F(DialDirectoryFile, WithoutAUsableKeyPasswordFieldsStayAsTheyWere)
{
    struct Case {
        const char *what;
        const char *reason;  // a part of the reason given
        void (*spoil)(const std::string &folder);
    } cases[] = {
        {"a link to the key", "is a symbolic link", [](const std::string &f) {
             std::string key = f + "/secret.key";
             ASSERT_EQ(rename(key.c_str(), (key + ".real").c_str()), 0);
             ASSERT_EQ(symlink((key + ".real").c_str(), key.c_str()), 0);
         }},
        {"another user's key", "belongs to another user", [](const std::string &f) {
             ASSERT_EQ(chown((f + "/secret.key").c_str(), 65534, 65534), 0);
         }},
        {"a key of the wrong size", "has the wrong size", [](const std::string &f) {
             write_file(f + "/secret.key", "short");
             chmod((f + "/secret.key").c_str(), 0600);
         }},
        {"a folder others can write", "others can write", [](const std::string &f) {
             chmod(f.c_str(), 0777);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's key" && geteuid() != 0)
            continue;  // only root can give a file away
        TempDir keys;
        use_key_folder(keys.file("config"));
        std::filesystem::remove(dir_file());
        dialdir_load(dir_file().c_str());
        dialentry_set_password(dialdir.entries[0], "protected");
        copy_bounded(dialdir.entries[1].name, "Plain", sizeof dialdir.entries[1].name);
        ASSERT_EQ(dialdir_save(), 1);
        std::string text = read_file(dir_file());
        std::string plain_line = entry_lines(text)[1];
        std::string edited = plain_line;
        size_t at = 0;
        for (int bars = 0; bars < 14; ++bars)
            at = edited.find('|', at) + 1;
        edited.insert(at, "handwritten");
        ASSERT_EQ(password_field(edited), "handwritten") << edited;
        text.replace(text.find(plain_line), plain_line.size(), edited);
        write_file(dir_file(), text);

        c.spoil(keys.file("config") + "/kestrova");
        platform_protection_reset();
        dialdir_load(dir_file().c_str());
        EXPECT_STREQ(dialdir.entries[1].password, "handwritten");
        ASSERT_EQ(dialdir_save(), 1);
        EXPECT_EQ(read_file(dir_file()), text) << "the file's bytes are as they were";
        EXPECT_NE(dialdir.protection_problem.find(c.reason), std::string::npos) << dialdir.protection_problem;
        std::string reason;
        EXPECT_EQ(dialdir_can_protect(reason), 0);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;

        // A password typed now is only in memory: left out of the file, never written plain.
        dialentry_set_password(dialdir.entries[2], "typed");
        ASSERT_EQ(dialdir_save(), 1);
        std::string after = read_file(dir_file());
        EXPECT_EQ(after.find("typed"), std::string::npos);
        EXPECT_EQ(password_field(entry_lines(after)[1]), "handwritten");
        chmod((keys.file("config") + "/kestrova").c_str(), 0700);
    }
}
