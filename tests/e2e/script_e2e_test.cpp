// The example scripts through the real program in tmux: demo-download.lua dials the demo
// board through the virtual modem and downloads a file of its file area; uboot-loady.lua
// loads a file into qemu's U-Boot by Ymodem and checks U-Boot's own crc32 of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_session.h"
#include "qemu_board.h"
#include "temp_dir.h"
#include "tmux_session.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

}  // namespace

TEST(ScriptExamples, DemoDownloadFetchesTheNamedFileFromTheBoard)
{
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n",
                            {"--script", kExamples + "/demo-download.lua"}, {}, {}, {"DEMO_FILE=PATTERN.BIN"}));
    TmuxSession &w = scene.window();
    // Its name on the status line, in the place of the help key, while it runs.
    EXPECT_TRUE(w.wait_for(" Script demo-download.lua ", 10000)) << w.screen();
    ASSERT_TRUE(w.wait_for("demo-download: PATTERN.BIN received as", 60000)) << w.screen();
    EXPECT_EQ(read_file(scene.home() + "/DOWNLOAD/PATTERN.BIN"), read_file(std::string(DEMO_DIR) + "/files/PATTERN.BIN"));
    // The board said goodbye and hung up; the program goes on without the script.
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Alt-Z for Help") != std::string::npos; }, 5000))
        << status_row(w);
    EXPECT_FALSE(w.program_ended());
}

TEST(ScriptExamples, UbootLoadyLoadsTheFileAndU_BootsCrcMatches)
{
    if (tmux_binary().empty())
        GTEST_SKIP() << "tmux is not installed";
    std::string missing = QemuBoard::missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir home, locks;
    std::string data;
    uint32_t x = 4242;
    for (int i = 0; i < 8192; ++i) {
        x = x * 1103515245u + 12345u;
        data += static_cast<char>((x >> 16) & 0xFF);
    }
    write_file(home.file("IMAGE.BIN"), data);
    QemuBoard board;
    ASSERT_TRUE(board.start()) << board.why();
    TmuxSession window;
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "LOAD_FILE=" + home.file("IMAGE.BIN")};
    ASSERT_TRUE(window.start({KESTROVA_BINARY, "-b", "115200", "--script", kExamples + "/uboot-loady.lua", board.console()},
                             env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000)) << window.screen();
    ASSERT_TRUE(board.run());
    char expected[80];
    ASSERT_TRUE(window.wait_for("uboot-loady: 8192 bytes at 0x", 90000)) << window.screen();
    snprintf(expected, sizeof expected, "crc32 %08x matches", uboot_crc32(data));
    EXPECT_TRUE(window.wait_for(expected, 5000)) << window.screen();
    EXPECT_EQ(window.screen().find("Script error"), std::string::npos) << window.screen();
}

// A directory entry's script is its auto-login: the host asks for a user and a password,
// and the script answers with the entry's password, which never reaches the screen or
// the usage log.
TEST(ScriptExamples, AnEntrysScriptLogsInWithTheEntrysPassword)
{
    E2eSession scene;
    const std::string host = scene.home() + "/login-host.sh";
    write_file(host, R"sh(
line() { value=; while IFS= read -r -s -n 1 k; do case "$k" in $'\r'|$'\n'|'') [ -n "$value" ] && return 0 ;; *) value+=$k ;; esac; done; return 1; }
printf 'Welcome to the test host\r\nlogin: '
line || exit 0; user=$value
printf '\r\nPassword: '
line || exit 0; pass=$value
if [ "$user" = jane ] && [ "$pass" = 'pw-7Zq!' ]; then
  printf '\r\nHello %s, you have 2 new messages\r\n' "$user"
else
  printf '\r\nLogin incorrect\r\n'
fi
sleep 30
)sh");
    write_file(scene.home() + "/KESTROVA.DIR",
               "; Kestrova dialing directory\r\n"
               "entry=Test host|5553000|115200|N|8|1|1|6|0|0|0|1|0|1|pw-7Zq!||0|0||0|login.lua\r\n");
    write_file(scene.home() + "/KESTROVA.CFG", "usageon=On\r\n");
    std::filesystem::create_directory(scene.home() + "/scripts");
    write_file(scene.home() + "/scripts/login.lua",
               "kestrova.expect('login:', 20)\n"
               "kestrova.send('jane^M')\n"
               "kestrova.expect('Password:', 10)\n"
               "kestrova.send(kestrova.password() .. '^M')\n"
               "local _, text = kestrova.expect({'new messages', 'incorrect'}, 10)\n"
               "kestrova.log('login: ' .. tostring(_))\n");
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5553000 = exec:bash " + host + "\n", {"/D1"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Hello jane, you have 2 new messages", 30000)) << w.screen();
    EXPECT_EQ(w.screen().find("pw-7Zq!"), std::string::npos) << w.screen();
    // The script is over; the call goes on.
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Online") != std::string::npos; }, 5000)) << w.screen();
    // The call was recorded in the directory, the script's field kept.
    std::string directory = read_file(scene.home() + "/KESTROVA.DIR");
    EXPECT_NE(directory.find("|login.lua\r\n"), std::string::npos) << directory;
    // The usage log has the script's run and its own line, and nothing names the password.
    std::string log;
    EXPECT_TRUE(eventually(
        [&] {
            log = read_file(scene.home() + "/KESTROVA.USE");
            return log.find("login.lua: login: 1") != std::string::npos;
        },
        5000))
        << log;
    EXPECT_NE(log.find("Script login.lua started"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw-7Zq!"), std::string::npos) << log;
}
