// Files that hold a session's text are created for this user only, whatever the umask;
// logs never carry control characters raw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/debug_trace.h"
#include "base/helpers.h"
#include "base/usage_log.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"
#include "program_test.h"
#include "temp_dir.h"

namespace {

int mode_of(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class PrivateFiles : public ProgramTest {
protected:
    void SetUp() override
    {
        old_mask = umask(022);
        ProgramTest::SetUp();
    }
    void TearDown() override
    {
        capture_reset();
        unsetenv("KESTROVA_DEBUG");
        debug_trace_reset();
        umask(old_mask);
    }
    mode_t old_mask = 0;
    TempDir dir;
};

TEST_F(PrivateFiles, SessionTextFilesAreMade0600UnderUmask022)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &path)> make;
    } cases[] = {
        {"capture", [](const std::string &p) {
             ASSERT_TRUE(capture_open(p.c_str()));
             capture_close();
         }},
        {"printer echo", [](const std::string &p) {
             copy_bounded(settings.printfile, p.c_str(), sizeof settings.printfile);
             printer_echo_set(true);
             term_write("x\r\n", 3);
             printer_echo_set(false);
         }},
        {"screen image", [](const std::string &p) {
             copy_bounded(settings.image, p.c_str(), sizeof settings.image);
             screen_image_save();
         }},
        {"usage log", [](const std::string &p) { usage_log_write(p.c_str(), "Kestrova started"); }},
        {"debug trace", [](const std::string &p) {
             setenv("KESTROVA_DEBUG", p.c_str(), 1);
             debug_trace_reset();
             debug_trace("a line");
             debug_trace_reset();
         }},
    };
    for (const Case &c : cases) {
        std::string path = dir.file(std::string(c.what) + ".txt");
        c.make(path);
        ASSERT_TRUE(path_exists(path)) << c.what;
        EXPECT_EQ(mode_of(path), 0600) << c.what;
    }
}

TEST_F(PrivateFiles, LogsEscapeControlCharacters)
{
    std::string name = "evil\x1b]0;pwn\x07\x1b[2J.txt";
    std::string usage = dir.file("usage.log");
    usage_log_write(usage.c_str(), "Connected %s", name.c_str());
    std::string trace = dir.file("trace.log");
    setenv("KESTROVA_DEBUG", trace.c_str(), 1);
    debug_trace_reset();
    debug_trace("name=%s", name.c_str());
    debug_trace_reset();
    for (const std::string &path : {usage, trace}) {
        std::string text = read_file(path);
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << path;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << path;
        EXPECT_NE(text.find("evil\\x1B]0;pwn\\x07\\x1B[2J.txt"), std::string::npos) << text;
    }
}

}  // namespace
