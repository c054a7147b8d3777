// What today's hosts send, through the real program in tmux with the virtual modem: a
// UTF-8 Linux host (colour ls, a service status with its bullet and tree, accented names)
// shown in code page 437 glyphs, a typed é sent as UTF-8, brown drawn as the exact VGA
// colour in a 24-bit terminal, and the window resized while the host keeps writing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "e2e_session.h"

namespace {

// The host: a raw line (so every byte counts), its screens in UTF-8, then the bytes of
// the first three keys typed, then a line every tenth of a second.
const char *const kHost =
    "stty raw -echo\n"
    "mkdir -p listing/docs && : > 'listing/caf\xc3\xa9.txt'\n"
    "printf '\\033[32m\\342\\227\\217\\033[0m nginx.service - A high performance web server\\r\\n'\n"
    "printf '   \\342\\224\\234\\342\\224\\2001234 nginx: master\\r\\n'\n"
    "printf '   \\342\\224\\224\\342\\224\\2001235 nginx: worker\\r\\n'\n"
    "ls --color=always listing | sed 's/$/\\r/'\n"
    "printf '\\033[0;33mBROWN-ART\\033[0m\\r\\n'\n"
    "printf 'READY\\r\\n'\n"
    "printf 'GOT%s\\r\\n' \"$(head -c 3 | od -An -tx1 | tr -d '\\n')\"\n"
    "i=0; while [ $i -lt 900 ]; do printf 'tick %d\\r\\n' $i; i=$((i+1)); sleep 0.1; done\n";

const char *const kDirectory =
    "; Kestrova dialing directory\n"
    "entry=Linux host|5551000|115200|N|8|1|2|6|0|0|0|1|0|1|||0|1\n";

std::string row_of(const std::string &screen, const std::string &text)
{
    size_t at = screen.find(text);
    if (at == std::string::npos)
        return "";
    size_t start = screen.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

TEST(FidelityE2e, Utf8HostExactColoursAndAnyWindowSize)
{
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", kDirectory);
    write_file(scene.home() + "/host.sh", kHost);
    std::string phonebook = "5551000 = exec:cd " + scene.home() + " && sh host.sh\n";
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, phonebook, {"/D1"}, {}, {}, {"COLORTERM=truecolor"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("READY", 20000)) << w.screen();

    // UTF-8 in code page 437 glyphs: the bullet, the tree, the accent; ls's colours.
    std::string screen = w.screen();
    EXPECT_NE(screen.find("\u2022 nginx.service - A high performance web server"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u251c\u25001234 nginx: master"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u2514\u25001235 nginx: worker"), std::string::npos) << screen;
    EXPECT_NE(screen.find("caf\u00e9.txt"), std::string::npos) << screen;
    std::string coloured = w.screen(true);
    // Brown as the VGA draws it, and ls's bold blue folder as light blue.
    EXPECT_NE(coloured.find("38;2;170;85;0"), std::string::npos) << coloured;
    EXPECT_NE(row_of(coloured, "docs").find("38;2;85;85;255"), std::string::npos) << row_of(coloured, "docs");

    // Typed é goes out in the host's UTF-8.
    ASSERT_TRUE(w.type("\u00e9"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("GOT c3 a9 0d", 10000)) << w.screen();
    ASSERT_TRUE(w.wait_for("tick 3", 10000)) << w.screen();

    // Smaller: the notice; larger: the screen in the middle; the host writes all along.
    ASSERT_TRUE(w.resize(70, 20));
    ASSERT_TRUE(w.wait_for("Kestrova needs a window of at least 80x25; this one is 70x20", 5000)) << w.screen();
    ASSERT_TRUE(w.resize(80, 25));
    auto status_at = [&](size_t row, size_t left) {
        std::string s = w.screen();
        size_t start = 0;
        for (size_t r = 0; r < row && start != std::string::npos; ++r)
            start = s.find('\n', start) + 1;
        return s.compare(start, left + 15, std::string(left, ' ') + " Alt-Z for Help") == 0;
    };
    EXPECT_TRUE(eventually([&] { return status_at(24, 0); }, 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("Kestrova needs a window"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.resize(120, 40));
    EXPECT_TRUE(eventually([&] { return status_at(7 + 24, 20); }, 5000)) << w.screen();
    std::string before = w.screen();
    EXPECT_TRUE(eventually([&] { return w.screen() != before; }, 5000)) << "the host's lines still arrive";
    EXPECT_TRUE(eventually([&] { return status_at(7 + 24, 20); }, 5000)) << w.screen();
    ASSERT_TRUE(w.resize(80, 25));
    EXPECT_TRUE(eventually([&] { return status_at(24, 0); }, 5000)) << w.screen();
    EXPECT_FALSE(w.program_ended());
}

}  // namespace
