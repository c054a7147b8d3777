// Kestrova dials through the virtual modem: the demo board by ATDT, and a loopback telnet
// server; the status line follows the connection and Alt-H hangs up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_session.h"

namespace {

// From start-up to the board's menu: dial the demo board by ATDT.
void dial_board(TmuxSession &w)
{
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_TRUE(w.type("ATDT5551000"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("Your choice:", 10000)) << w.screen();
}

// The board's upload, fed from Kestrova's upload selector with the one file in UPLOAD.
void upload_one_file(TmuxSession &w, const std::string &name)
{
    ASSERT_TRUE(w.type("U"));
    ASSERT_TRUE(w.wait_for("Start your Zmodem upload now", 5000)) << w.screen();
    ASSERT_TRUE(w.key("PPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("Z"));
    ASSERT_TRUE(w.wait_for("Upload Files", 5000)) << w.screen();
    ASSERT_TRUE(w.wait_for(name, 5000)) << w.screen();
    // From the path line to the file list, past "..", tag the file, send.
    ASSERT_TRUE(w.key("Tab"));
    ASSERT_TRUE(w.key("Down"));
    ASSERT_TRUE(w.key("Space"));
    ASSERT_TRUE(w.wait_for("1 file(s) tagged", 5000)) << w.screen();
    ASSERT_TRUE(w.key("F10"));
}

// One telnet caller at a time: negotiates, greets (with a doubled IAC for a 0xFF byte),
// and keeps what the caller types.
class TelnetServer {
public:
    TelnetServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        listen(listener_, 1);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TelnetServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::string typed()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return typed_;
    }

private:
    void serve()
    {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 100) <= 0) {
        }
        if (stop_)
            return;
        int caller = accept(listener_, nullptr, nullptr);
        const char hello[] = "\xff\xfb\x01\xff\xfb\x03Hello from telnet \xff\xff!\r\n";
        // A short write shows as the caller's missing greeting, which the test checks.
        if (write(caller, hello, sizeof hello - 1) < 0) {
            close(caller);
            return;
        }
        while (!stop_) {
            pollfd c{caller, POLLIN, 0};
            if (poll(&c, 1, 100) <= 0)
                continue;
            char buf[256];
            ssize_t n = read(caller, buf, sizeof buf);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> hold(lock_);
            typed_.append(buf, static_cast<size_t>(n));
        }
        close(caller);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string typed_;
    std::thread thread_;
};

}  // namespace

TEST(DemoDial, TheDemoBoardByAtdtThenAltH)
{
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    EXPECT_NE(status_row(w).find("Offline"), std::string::npos);

    ASSERT_TRUE(w.type("ATDT5551000"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("D E M O", 10000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Online 00:00") != std::string::npos; }, 5000)) << status_row(w);
    // The welcome screen in its colours: bright cyan frame on blue, yellow title.
    std::string coloured = w.screen(true);
    EXPECT_NE(coloured.find("\x1b[96m\x1b[44m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[93mK E S T R O V A"), std::string::npos);

    ASSERT_TRUE(w.key("M-h"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();
}

TEST(DemoDial, ALoopbackTelnetServer)
{
    TelnetServer server;
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY,
                            "5552000 = telnet:127.0.0.1:" + std::to_string(server.port()) + "\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_TRUE(w.type("ATDT5552000"));
    ASSERT_TRUE(w.key("Enter"));
    // The negotiation never reaches the screen; the doubled IAC arrives as one byte
    // (0xFF, shown as code page 437's no-break space).
    ASSERT_TRUE(w.wait_for("Hello from telnet \u00a0!", 10000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Online") != std::string::npos; }, 5000)) << status_row(w);
    ASSERT_TRUE(w.type("hi there"));
    EXPECT_TRUE(eventually([&] { return server.typed().find("hi there") != std::string::npos; }, 5000)) << server.typed();

    ASSERT_TRUE(w.key("M-h"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();
}

// The board's file area sends with sz; Kestrova's Zmodem auto-download takes it.
TEST(DemoDial, ZmodemAutoDownloadFromTheBoard)
{
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n"));
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_board(w));
    ASSERT_TRUE(w.type("D"));
    ASSERT_TRUE(w.wait_for("File number", 5000)) << w.screen();
    std::string listing = w.screen();
    ASSERT_TRUE(w.type("1"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("Transfer complete.", 30000)) << w.screen();

    // One file, whole, in the download folder.
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(scene.home() + "/DOWNLOAD"))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u) << listing;
    std::string name = names[0];
    ASSERT_FALSE(name.empty()) << listing;
    std::string received = read_file(scene.home() + "/DOWNLOAD/" + name);
    std::string original = read_file(std::string(DEMO_DIR) + "/files/" + name);
    EXPECT_FALSE(original.empty()) << name;
    EXPECT_EQ(received, original) << name;
}

// The board's upload runs rz; Kestrova sends a file tagged in its upload folder by Zmodem.
TEST(DemoDial, ZmodemUploadToTheBoard)
{
    E2eSession scene;
    std::string board_uploads = scene.home() + "/BOARD";
    std::filesystem::create_directory(board_uploads);
    std::filesystem::create_directory(scene.home() + "/UPLOAD");
    std::string data;
    for (int i = 0; i < 40000; ++i)
        data.push_back(static_cast<char>((i * 167 + i / 251) & 0xFF));
    write_file(scene.home() + "/UPLOAD/MINE.BIN", data);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n", {}, {},
                            {"KESTROVA_DEMO_UPLOADS=" + board_uploads}));
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_board(w));
    ASSERT_NO_FATAL_FAILURE(upload_one_file(w, "MINE.BIN"));
    ASSERT_TRUE(w.wait_for("Received 1 file(s). Thank you!", 30000)) << w.screen();
    EXPECT_EQ(w.screen().find("Warning"), std::string::npos) << w.screen();
    EXPECT_EQ(read_file(board_uploads + "/MINE.BIN"), data);
}

namespace {

std::string pseudo_random(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

// The noise draws once per byte from its seed, so its first damage comes at a fixed
// place: with seed 3 at byte 17311 toward the terminal, with 4 (the far side's) at
// 21557, both after the board's screens and inside the transfers.
const std::vector<std::string> kBoardNoise = {"--noise", "0.0001", "--seed", "3"};

unsigned long long damaged_toward(E2eSession &scene, bool terminal)
{
    std::string log = scene.modem_log();
    size_t at = log.find("noise damaged ");
    unsigned long long to_terminal = 0, to_far = 0;
    if (at != std::string::npos)
        sscanf(log.c_str() + at, "noise damaged %llu bytes to the terminal, %llu", &to_terminal, &to_far);
    return terminal ? to_terminal : to_far;
}

void hang_up(E2eSession &scene)
{
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.key("M-h"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return scene.modem_log().find("noise damaged ") != std::string::npos; }, 5000));
}

}  // namespace

TEST(DemoDial, ZmodemAutoDownloadThroughNoise)
{
    E2eSession scene;
    std::string area = scene.home() + "/AREA";
    std::filesystem::create_directory(area);
    std::string original = pseudo_random(200000, 31);
    write_file(area + "/BIG.BIN", original);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n", {}, kBoardNoise,
                            {"KESTROVA_DEMO_FILES=" + area}));
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_board(w));
    ASSERT_TRUE(w.type("D"));
    ASSERT_TRUE(w.wait_for("File number", 5000)) << w.screen();
    ASSERT_TRUE(w.type("1"));
    ASSERT_TRUE(w.key("Enter"));
    std::string received = scene.home() + "/DOWNLOAD/BIG.BIN";
    EXPECT_TRUE(eventually([&] { return read_file(received) == original; }, 30000)) << w.screen();
    // The transfer window is gone without a warning.
    EXPECT_TRUE(eventually([&] { return w.screen().find("press Esc to abort") == std::string::npos; }, 10000)) << w.screen();
    EXPECT_EQ(w.screen().find("Warning"), std::string::npos) << w.screen();
    hang_up(scene);
    EXPECT_GE(damaged_toward(scene, true), 3u) << scene.modem_log();
}

TEST(DemoDial, ZmodemUploadThroughNoise)
{
    E2eSession scene;
    std::string board_uploads = scene.home() + "/BOARD";
    std::filesystem::create_directory(board_uploads);
    std::filesystem::create_directory(scene.home() + "/UPLOAD");
    std::string data = pseudo_random(200000, 32);
    write_file(scene.home() + "/UPLOAD/BIG.BIN", data);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n", {}, kBoardNoise,
                            {"KESTROVA_DEMO_UPLOADS=" + board_uploads}));
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_board(w));
    ASSERT_NO_FATAL_FAILURE(upload_one_file(w, "BIG.BIN"));
    EXPECT_TRUE(eventually([&] { return read_file(board_uploads + "/BIG.BIN") == data; }, 30000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return w.screen().find("press Esc to abort") == std::string::npos; }, 10000)) << w.screen();
    EXPECT_EQ(w.screen().find("Warning"), std::string::npos) << w.screen();
    hang_up(scene);
    EXPECT_GE(damaged_toward(scene, false), 3u) << scene.modem_log();
}

// Esc while the board's sz is still sending: both ends stop, the sender's leftovers reach
// neither the screen nor the board (which waits at its prompt for the next key), and the
// partial file stays for a resume (zrecover is on by default).
TEST(DemoDial, EscStopsADownloadOnBothEnds)
{
    E2eSession scene;
    std::string area = scene.home() + "/AREA";
    std::filesystem::create_directory(area);
    std::string original = pseudo_random(60u << 20, 33);
    write_file(area + "/HUGE.BIN", original);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = exec:bash " DEMO_DIR "/host.sh\n", {}, {},
                            {"KESTROVA_DEMO_FILES=" + area}));
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_board(w));
    ASSERT_TRUE(w.type("D"));
    ASSERT_TRUE(w.wait_for("File number", 5000)) << w.screen();
    ASSERT_TRUE(w.type("1"));
    ASSERT_TRUE(w.key("Enter"));
    std::string received = scene.home() + "/DOWNLOAD/HUGE.BIN";
    ASSERT_TRUE(eventually([&] { return read_file(received).size() > 100000; }, 20000)) << w.screen();
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_TRUE(eventually([&] { return w.screen().find("download was aborted") != std::string::npos; }, 20000))
        << w.screen();
    // The board's own words after sz may fall in the second of quiet the receiver waits for,
    // so they are not waited for. Nothing else arrives: no new transfer, no frames, and no
    // byte reaches the board as a key, so it still waits at its prompt for ours.
    usleep(4000000);
    std::string screen = w.screen();
    EXPECT_EQ(screen.find("press Esc to abort"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Your choice:"), std::string::npos) << "the board took a stray key\n" << screen;
    EXPECT_EQ(screen.find("**"), std::string::npos) << "Zmodem frames on the screen\n" << screen;
    ASSERT_TRUE(w.type("x"));
    EXPECT_TRUE(w.wait_for("Your choice:", 10000)) << "the board was not at its prompt\n" << w.screen();
    std::string part = read_file(received);
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), original.size());
    EXPECT_TRUE(original.compare(0, part.size(), part) == 0) << "the partial file is the file's start";
    ASSERT_TRUE(w.type("G"));
}

// C-Kermit on the far side of the call sends a file: its first packet starts the download
// by itself (kermauto is on by default), and the file arrives whole.
TEST(DemoDial, KermitAutoDownloadFromCKermit)
{
    TempDir far;
    std::string data;
    for (int i = 0; i < 60000; ++i)
        data += static_cast<char>((i * 131) ^ (i >> 7));
    write_file(far.file("kauto.bin"), data);
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY,
                            "5559000 = exec:cd " + far.path() +
                                " && exec kermit -Y -B -C 'set file type binary, send kauto.bin, exit'\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_TRUE(w.type("ATDT5559000"));
    ASSERT_TRUE(w.key("Enter"));
    // C-Kermit reports the file acknowledged as it ends, and the call with it.
    ASSERT_TRUE(w.wait_for("SENT: [", 30000)) << w.screen();
    EXPECT_TRUE(w.wait_for("(OK)", 5000)) << w.screen();
    EXPECT_TRUE(read_file(scene.home() + "/DOWNLOAD/kauto.bin") == data);
}
