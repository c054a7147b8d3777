/*
 * Seals short texts with a key kept in a file, opens them again, and pins down when a key is made,
 * when it is merely read and when it is refused. Every test begins with a config path in a
 * temporary folder where nothing exists yet, so the first successful protect() has to create the
 * key. platform_protection_reset() stands for a new run of the program, after which the key must
 * come from disk. Where a second key is needed, use_key_folder() switches to another temporary
 * folder partway through.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dialdir_fixture.h"
#include "platform/data_protection.h"
#include "temp_dir.h"

namespace {

class Protection : public ::testing::Test {
protected:
    void SetUp() override { use_key_folder(dir.file("config")); }
    // Runs while dir still exists, so no key state from this folder is carried into the next test.
    void TearDown() override { platform_protection_reset(); }

    std::string key_folder() const { return dir.file("config") + "/kestrova"; }
    std::string key_path() const { return key_folder() + "/secret.key"; }

    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; after
    // a failure the test goes on with whatever out holds.
    std::string protect(const std::string &plain)
    {
        char out[kProtectedTextSize];
        EXPECT_EQ(platform_protect_text(plain.c_str(), out, sizeof out), 1) << plain;
        return out;
    }

    TempDir dir;
};

mode_t mode_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0700
    // also notices those.
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(Protection, TextsComeBackAndTheStoredFormIsPrintable)
{
    // Covers the empty text, the longest one allowed, bytes above 127, and the bar and tab that
    // must not appear in the stored form.
    const std::string cases[] = {
        "", "a", "secret", "12345678901234567890123", std::string(kProtectPlainMax, 'x'),
        "\x80\xb0\xdb\xfe\xff high bytes", "with|bar and / slash", "tab\there",
    };
    for (const std::string &plain : cases) {
        std::string stored = protect(plain);
        EXPECT_EQ(stored.rfind("KSP1:", 0), 0u) << stored;
        EXPECT_EQ(stored.find_first_of("|\r\n"), std::string::npos) << stored;
        for (unsigned char c : stored)
            EXPECT_TRUE(c > 32 && c < 127) << stored;
        // A text as short as "a" may turn up in the encoded form by chance, so the search is
        // limited to longer ones.
        if (plain.size() >= 6) {
            EXPECT_EQ(stored.find(plain), std::string::npos) << "the plain text shows";
        }
        EXPECT_EQ(platform_is_protected_text(stored.c_str()), 1) << stored;
        char back[kProtectPlainMax + 1];
        ASSERT_EQ(platform_unprotect_text(stored.c_str(), back, sizeof back), 1) << stored;
        EXPECT_EQ(std::string(back), plain);
        EXPECT_NE(protect(plain), stored) << "a fresh nonce every time";
    }
}

TEST_F(Protection, TheKeyIsMadeOnFirstUseForThisUserOnly)
{
    EXPECT_FALSE(path_exists(key_path()));
    protect("pw");
    EXPECT_EQ(mode_of(key_folder()), 0700u);
    EXPECT_EQ(mode_of(key_path()), 0600u);
    EXPECT_EQ(read_file(key_path()).size(), 32u);

    // The same key serves a later run.
    std::string stored = protect("pw");
    // Without this the text could be opened with a key still held in memory, and the file would go
    // untested.
    platform_protection_reset();
    char back[32];
    EXPECT_EQ(platform_unprotect_text(stored.c_str(), back, sizeof back), 1);
    EXPECT_STREQ(back, "pw");
}

TEST_F(Protection, OpeningNeverMakesAKey)
{
    std::string stored = protect("pw");
    TempDir other;
    use_key_folder(other.file("config"));
    // Filled beforehand, so that the empty string checked below must have been written by the
    // failed call.
    char back[32] = "junk";
    EXPECT_EQ(platform_unprotect_text(stored.c_str(), back, sizeof back), 0);
    EXPECT_STREQ(back, "");
    // Not even the config folder may appear: opening a text reads a key but does not create one.
    EXPECT_FALSE(path_exists(other.file("config")));
}

TEST_F(Protection, AnotherKeyOrAnAlteredTextDoesNotOpen)
{
    std::string stored = protect("secret");
    std::string altered = stored;
    // Swaps to B where an A already stands, so the text is sure to differ while its length and
    // prefix stay the same.
    altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
    char back[32];
    EXPECT_EQ(platform_unprotect_text(altered.c_str(), back, sizeof back), 0);
    // "secret" needs 7 bytes with its terminator, so 6 is one too few.
    EXPECT_EQ(platform_unprotect_text(stored.c_str(), back, 6), 0) << "no room for the text";

    TempDir other;
    use_key_folder(other.file("config"));
    // Creates the second key first; otherwise the next call would fail for want of a key and not
    // because the key is wrong.
    protect("makes the other key");
    EXPECT_EQ(platform_unprotect_text(stored.c_str(), back, sizeof back), 0);
    EXPECT_EQ(platform_is_protected_text(stored.c_str()), 1) << "still the protected form";
}

TEST_F(Protection, TextsNotInTheProtectedForm)
{
    std::string valid = protect("x");
    // Near misses made from a valid text: prefix in the wrong case or with another digit, body
    // missing, too short, too long or with foreign characters, and one extra character at the end.
    // The form check and the opening must both refuse them.
    const std::string cases[] = {
        "", "plain", "KSP1:", "ksp1:" + valid.substr(5), "KSP1:!!!!", "KSP1:AAAA", valid + "|", valid + " ",
        "KSP2:" + valid.substr(5), "KSP1:" + std::string(300, 'A'),
    };
    for (const std::string &text : cases) {
        EXPECT_EQ(platform_is_protected_text(text.c_str()), 0) << text;
        char back[32] = "junk";
        EXPECT_EQ(platform_unprotect_text(text.c_str(), back, sizeof back), 0) << text;
        EXPECT_STREQ(back, "");
    }
    EXPECT_EQ(platform_is_protected_text(nullptr), 0);
}

TEST_F(Protection, TooLongOrNoRoomIsRefused)
{
    char out[kProtectedTextSize] = "junk";
    EXPECT_EQ(platform_protect_text(std::string(kProtectPlainMax + 1, 'x').c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // The stored form is much longer than the plain text: even two characters do not fit in 20
    // bytes.
    char small[20];
    EXPECT_EQ(platform_protect_text("pw", small, sizeof small), 0);
}

TEST_F(Protection, UnsafeKeyFilesAreRefusedAndLeftAlone)
{
    std::string stored = protect("secret");
    // Most cases reuse the bytes of the key that sealed the text, so a refusal comes from the
    // state of the file and not from a wrong key.
    std::string good_key = read_file(key_path());
    struct Case {
        const char *what;
        void (*make)(const std::string &path, const std::string &key);
    } cases[] = {
        {"too short", [](const std::string &p, const std::string &k) { write_file(p, k.substr(0, 31)); chmod(p.c_str(), 0600); }},
        {"too long", [](const std::string &p, const std::string &k) { write_file(p, k + "x"); chmod(p.c_str(), 0600); }},
        {"readable by others", [](const std::string &p, const std::string &k) { write_file(p, k); chmod(p.c_str(), 0644); }},
        {"a folder", [](const std::string &p, const std::string &) { mkdir(p.c_str(), 0700); }},
        {"a link to a good key", [](const std::string &p, const std::string &k) {
             // The target has the right size, content and mode, which leaves the link itself as
             // the one reason to refuse.
             std::string target = p + ".real";
             write_file(target, k);
             chmod(target.c_str(), 0600);
             EXPECT_EQ(symlink(target.c_str(), p.c_str()), 0);
         }},
        {"another user's", [](const std::string &p, const std::string &k) {
             write_file(p, k);
             chmod(p.c_str(), 0600);
             if (geteuid() == 0) {
                 EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const Case &c : cases) {
        if (std::string(c.what) == "another user's" && geteuid() != 0)
            continue;  // only root can give a file away
        TempDir other;
        use_key_folder(other.path());
        std::string folder = other.path() + "/kestrova";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::string path = folder + "/secret.key";
        c.make(path, good_key);
        struct stat before {};
        // lstat looks at the link and not at its target, so replacing the link with a regular file
        // would be noticed too.
        lstat(path.c_str(), &before);

        char back[32];
        EXPECT_EQ(platform_unprotect_text(stored.c_str(), back, sizeof back), 0) << c.what;
        char out[kProtectedTextSize];
        // Sealing must fail as well: it may not put a new key in place of the one it refuses.
        EXPECT_EQ(platform_protect_text("new", out, sizeof out), 0) << c.what;
        struct stat after {};
        lstat(path.c_str(), &after);
        EXPECT_EQ(before.st_ino, after.st_ino) << c.what << ": the key file was replaced";
        EXPECT_EQ(before.st_size, after.st_size) << c.what;
    }
}

TEST_F(Protection, AFolderOthersCanWriteIsRefused)
{
    std::string folder = dir.file("config") + "/kestrova";
    ASSERT_EQ(mkdir(dir.file("config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask, so the open permissions need a separate chmod.
    chmod(folder.c_str(), 0777);
    char out[kProtectedTextSize];
    EXPECT_EQ(platform_protect_text("pw", out, sizeof out), 0);
    EXPECT_FALSE(path_exists(folder + "/secret.key"));
}

TEST_F(Protection, WithoutTheVariableTheKeyGoesUnderHome)
{
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", dir.path().c_str(), 1);
    // Comes after both variables are changed, so that the next protect() works out the folder
    // anew.
    platform_protection_reset();
    protect("pw");
    EXPECT_TRUE(path_exists(dir.path() + "/.config/kestrova/secret.key"));
}
