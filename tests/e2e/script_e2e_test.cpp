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

uint32_t crc32_of(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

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
    snprintf(expected, sizeof expected, "crc32 %08x matches", crc32_of(data));
    EXPECT_TRUE(window.wait_for(expected, 5000)) << window.screen();
    EXPECT_EQ(window.screen().find("Script error"), std::string::npos) << window.screen();
}
