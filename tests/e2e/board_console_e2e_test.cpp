// A real bootloader nobody here wrote on the far side of the line: U-Boot on qemu's virtual
// ARM board, its console on qemu's own pseudo-terminal. Kestrova, run as a user runs it on a
// board (`kestrova -b 115200 DEVICE`, a direct line), reaches the prompt without typing into
// it, runs a command, and
// sends a file by Ymodem, by Xmodem and by Kermit from its upload menu into the board's memory, where
// U-Boot's own CRC-32 of the loaded bytes must match the file's; the hex view shows the
// console's bytes and gives the terminal back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qemu_board.h"
#include "temp_dir.h"
#include "tmux_session.h"

namespace {

const std::string kBinary = KESTROVA_BINARY;

// 8 KiB of every byte value in a fixed pseudo-random order: the control bytes the
// protocols escape or frame with included.
std::string board_file()
{
    std::string data;
    uint32_t x = 12345;
    for (int i = 0; i < 8192; ++i) {
        x = x * 1103515245u + 12345u;
        data += static_cast<char>((x >> 16) & 0xFF);
    }
    return data;
}

// The window's rows with their trailing blanks dropped.
std::vector<std::string> rows_of(TmuxSession &w)
{
    std::vector<std::string> rows;
    std::string screen = w.screen(), line;
    for (char c : screen + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
        line.clear();
    }
    return rows;
}

// The last terminal row with text on it, above the status line.
std::string last_text_row(TmuxSession &w)
{
    std::vector<std::string> rows = rows_of(w);
    if (rows.size() > 1)
        rows.resize(rows.size() - 2);  // the status line and tmux's last row
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (!r->empty())
            return *r;
    return "";
}

// Waits until U-Boot's prompt is the last line, with nothing typed after it.
bool at_prompt(TmuxSession &w, int timeout_ms)
{
    return eventually([&] { return last_text_row(w) == "=>"; }, timeout_ms);
}

// Waits for `before` on the screen and gives the word that follows it (up to a blank).
std::string wait_for_word_after(TmuxSession &w, const std::string &before, int timeout_ms)
{
    std::string value;
    eventually(
        [&] {
            std::string screen = w.screen();
            size_t at = screen.find(before);
            if (at == std::string::npos)
                return false;
            at += before.size();
            size_t end = screen.find_first_of(" \n", at);
            if (end == std::string::npos || end == at)
                return false;
            value = screen.substr(at, end - at);
            return true;
        },
        timeout_ms);
    return value;
}

// The byte count of U-Boot's "## Total Size      = 0x00002000 = 8192 Bytes".
std::string total_size(TmuxSession &w)
{
    std::string screen = w.screen();
    size_t line = screen.find("## Total Size");
    if (line == std::string::npos)
        return "";
    size_t bytes = screen.find(" Bytes", line);
    size_t equals = screen.rfind("= ", bytes);
    if (bytes == std::string::npos || equals == std::string::npos || equals < line)
        return "";
    return screen.substr(equals + 2, bytes - equals - 2);
}

class BoardConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tmux_binary().empty())
            GTEST_SKIP() << "tmux is not installed";
        std::string missing = QemuBoard::missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(board.start()) << board.why();
        ASSERT_EQ(board.console().rfind("/dev/pts/", 0), 0u) << board.console();
        std::filesystem::create_directory(home.file("UPLOAD"));
        write_file(home.file("UPLOAD/BOARD.BIN"), data);
        // What a board engineer types: the speed and the console's device, nothing else.
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path()};
        ASSERT_TRUE(window.start({kBinary, "-b", "115200", board.console()}, env, home.path()));
        ASSERT_TRUE(window.wait_for("on special keys.", 10000)) << window.screen();
        window.key("M-c");  // the screen holds only what the board says
        ASSERT_TRUE(board.run());
    }

    // Sends BOARD.BIN from the upload menu by the protocol of that letter into the load
    // command the board waits in, and gives U-Boot's CRC-32 of what it stored.
    void upload_and_check(const std::string &command, const std::string &letter)
    {
        window.key("M-c");
        ASSERT_TRUE(window.type(command));
        ASSERT_TRUE(window.key("Enter"));
        std::string address = wait_for_word_after(window, "download to ", 10000);
        ASSERT_FALSE(address.empty()) << window.screen();
        ASSERT_TRUE(window.key("PPage"));
        ASSERT_TRUE(window.wait_for("Which protocol?", 5000)) << window.screen();
        ASSERT_TRUE(window.type(letter));
        ASSERT_TRUE(window.wait_for("Upload Files", 5000)) << window.screen();
        ASSERT_TRUE(window.wait_for("BOARD.BIN", 5000)) << window.screen();
        ASSERT_TRUE(window.key("Tab"));
        ASSERT_TRUE(window.key("Down"));
        ASSERT_TRUE(window.key("Space"));
        ASSERT_TRUE(window.wait_for("1 file(s) tagged", 5000)) << window.screen();
        ASSERT_TRUE(window.key("F10"));
        ASSERT_TRUE(eventually([&] { return !total_size(window).empty(); }, 20000)) << window.screen();
        ASSERT_EQ(total_size(window), "8192") << window.screen();
        ASSERT_TRUE(at_prompt(window, 10000)) << window.screen();

        window.key("M-c");
        ASSERT_TRUE(window.type("crc32 " + address + " 2000"));
        ASSERT_TRUE(window.key("Enter"));
        std::string crc = wait_for_word_after(window, "==> ", 10000);
        char expected[9];
        snprintf(expected, sizeof expected, "%08x", uboot_crc32(data));
        EXPECT_EQ(crc, expected) << command << "\n" << window.screen();
        ASSERT_TRUE(at_prompt(window, 5000)) << window.screen();
    }

    const std::string data = board_file();
    TempDir home, locks;
    QemuBoard board;  // after the window's files, before the window: stopped after it
    TmuxSession window;
};

}  // namespace

TEST_F(BoardConsole, ReachesThePromptUntouchedAndLoadsAFileByYmodemXmodemAndKermit)
{
    // U-Boot counts down its boot delay, finds nothing to boot and prompts: had Kestrova
    // typed anything (an init string, a reset), it would stand after the prompt or have
    // stopped the count-down at "Hit any key".
    ASSERT_TRUE(at_prompt(window, 30000)) << window.screen();
    EXPECT_EQ(window.screen().find("Unknown command"), std::string::npos) << window.screen();

    ASSERT_TRUE(window.type("version"));
    ASSERT_TRUE(eventually([&] { return last_text_row(window) == "=> version"; }, 5000)) << window.screen();
    ASSERT_TRUE(window.key("Enter"));
    ASSERT_TRUE(window.wait_for("U-Boot 20", 5000)) << window.screen();
    ASSERT_TRUE(at_prompt(window, 5000)) << window.screen();

    ASSERT_NO_FATAL_FAILURE(upload_and_check("loady", "Y"));
    ASSERT_NO_FATAL_FAILURE(upload_and_check("loadx", "X"));
    ASSERT_NO_FATAL_FAILURE(upload_and_check("loadb", "K"));

    // The hex view from the Terminal menu: what the board echoed as received, the keys as
    // sent, and the terminal as it was once it is off again.
    ASSERT_TRUE(window.key("M-t"));
    ASSERT_TRUE(window.wait_for("Hex view: off", 5000)) << window.screen();
    ASSERT_TRUE(window.type("H"));
    ASSERT_TRUE(window.type("v"));
    ASSERT_TRUE(window.wait_for("TX  76", 5000)) << window.screen();
    ASSERT_TRUE(window.wait_for("RX  76", 5000)) << window.screen();
    // Every terminal row is a hex line now.
    std::vector<std::string> rows = rows_of(window);
    ASSERT_GE(rows.size(), 23u);
    for (int r = 0; r < 23; ++r)
        EXPECT_TRUE(rows[r].rfind("RX  ", 0) == 0 || rows[r].rfind("TX  ", 0) == 0) << r << "\n" << window.screen();
    ASSERT_TRUE(window.key("M-t"));
    ASSERT_TRUE(window.wait_for("Hex view: on", 5000)) << window.screen();
    ASSERT_TRUE(window.type("H"));
    ASSERT_TRUE(eventually([&] { return last_text_row(window) == "=> v"; }, 5000)) << window.screen();
}
