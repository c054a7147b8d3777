// Calls without a modem, in the real program in tmux: telnet, raw TCP and the command
// line's address against servers on 127.0.0.1 that the tests start, with the virtual modem
// as COM1 all the while (a network call stands in for the port and gives it back).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_session.h"
#include "loopback_server.h"
#include "temp_dir.h"
#include "test_socket.h"

namespace {

std::string entry(const std::string &name, const std::string &number, int calls = 0)
{
    return "entry=" + name + "|" + number + "|115200|N|8|1|1|6|0|0|0|1|0|1|||" + std::to_string(calls) + "\n";
}

void dial_marked(TmuxSession &w, const std::string &marks, int count)
{
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    ASSERT_TRUE(w.type(std::string(static_cast<size_t>(count), ' ')));
    ASSERT_TRUE(w.wait_for("Marked: " + marks, 5000)) << w.screen();
    ASSERT_TRUE(w.type("d"));
}

const char *const kUsageLogOn = "usageon=On\r\nusefile=\"calls.log\"\r\n";

// A refused port is BUSY and the dialer goes on to the telnet board, which learns the
// terminal type and window (again when the status line goes), echoes a line, and ends the
// call, which is NO CARRIER; the directory counts the call and the usage log has both lines.
TEST(NetworkE2e, TelnetBoardAfterARefusedPort)
{
    LoopbackServer board;
    ASSERT_TRUE(board.start_telnet({"--board"}, "."));
    int refused = tsock_free_port();
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.CFG", kUsageLogOn);
    write_file(scene.home() + "/KESTROVA.DIR",
               entry("Refused port", "tcp://127.0.0.1:" + std::to_string(refused)) +
                   entry("Telnet board", "telnet://127.0.0.1:" + std::to_string(board.port()), 3));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    // The directory shows the kind of call where a modem entry's line format stands.
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    auto row_of = [&](const std::string &name) {
        std::string screen = w.screen();
        size_t at = screen.find(name);
        return at == std::string::npos ? std::string() : screen.substr(at, screen.find('\n', at) - at);
    };
    EXPECT_NE(row_of("Refused port").find("  TCP  "), std::string::npos) << w.screen();
    EXPECT_NE(row_of("Telnet board").find("  TELNET  "), std::string::npos) << w.screen();
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 5000)) << w.screen();
    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "1 2", 2));
    ASSERT_TRUE(w.wait_for("BUSY at ", 10000)) << w.screen();
    ASSERT_TRUE(w.wait_for("Welcome to the telnet test board", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for("Terminal ansi, window 80x24", 5000)) << w.screen() << board.log();
    EXPECT_NE(w.screen().find("CONNECTED to telnet 127.0.0.1:" + std::to_string(board.port())), std::string::npos)
        << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("TELNET FDX") != std::string::npos; }, 5000))
        << status_row(w);
    EXPECT_NE(status_row(w).find("Online"), std::string::npos) << status_row(w);

    ASSERT_TRUE(w.type("hello there"));
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(w.wait_for("You typed: hello there", 5000)) << w.screen();

    ASSERT_TRUE(w.key("M-8"));  // the status line off: the window is 25 rows now
    EXPECT_TRUE(w.wait_for("Window now 80x25", 5000)) << w.screen() << board.log();
    ASSERT_TRUE(w.key("M-8"));
    EXPECT_TRUE(w.wait_for("Window now 80x24", 5000)) << w.screen() << board.log();

    ASSERT_TRUE(w.type("bye"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("NO CARRIER", 10000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 5000))
        << status_row(w);
    // The port is the modem's again.
    EXPECT_TRUE(eventually([&] { return status_row(w).find("115200") != std::string::npos; }, 5000))
        << status_row(w);
    ASSERT_TRUE(w.type("ATI"));
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(w.wait_for("Kestrova virtual modem", 5000)) << w.screen();

    std::string dir = read_file(scene.home() + "/KESTROVA.DIR");
    EXPECT_NE(dir.find("Telnet board|telnet://127.0.0.1:" + std::to_string(board.port())), std::string::npos) << dir;
    EXPECT_TRUE(dir.find("|4\r\n") != std::string::npos || dir.find("|4\n") != std::string::npos) << dir;
    EXPECT_TRUE(dir.find("Refused port") != std::string::npos && dir.find("||0") != std::string::npos) << dir;
    std::string log = read_file(scene.home() + "/calls.log");
    EXPECT_NE(log.find("Connected Telnet board (telnet 127.0.0.1:" + std::to_string(board.port()) + ")"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Disconnected Telnet board"), std::string::npos) << log;
    EXPECT_EQ(log.find("Connected Refused port"), std::string::npos) << log;
}

// The address on the command line; Alt-H closes the call; a raw TCP echo from the
// directory has no telnet in it: an IAC byte goes and comes back single.
TEST(NetworkE2e, CommandLineAddressAltHAndRawTcpEcho)
{
    LoopbackServer board;
    ASSERT_TRUE(board.start_telnet({"--board"}, "."));
    LoopbackServer echo;
    ASSERT_TRUE(echo.start_telnet({"--raw", "--exec", "cat"}, "."));
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.CFG", kUsageLogOn);
    write_file(scene.home() + "/KESTROVA.DIR", entry("Echo", "tcp://127.0.0.1:" + std::to_string(echo.port())) +
                                                   entry("Board", "telnet://127.0.0.1:" + std::to_string(board.port())));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n",
                            {"127.0.0.1:" + std::to_string(board.port())}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Welcome to the telnet test board", 15000)) << w.screen();
    ASSERT_TRUE(w.key("M-h"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 10000))
        << w.screen();
    EXPECT_TRUE(eventually([&] { return board.log().find("closed") != std::string::npos; }, 5000)) << board.log();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "1", 1));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("TCP FDX") != std::string::npos; }, 10000))
        << w.screen();
    ASSERT_TRUE(w.type("echo me"));
    EXPECT_TRUE(w.wait_for("echo me", 5000)) << w.screen();
    std::string log = read_file(scene.home() + "/calls.log");
    EXPECT_NE(log.find("Connected Echo (tcp 127.0.0.1:" + std::to_string(echo.port()) + ")"), std::string::npos)
        << log;

    // Dialling the board while the echo call is up ends that call first.
    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "2", 2));
    ASSERT_TRUE(w.wait_for("Welcome to the telnet test board", 15000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return echo.log().find("closed") != std::string::npos; }, 5000)) << echo.log();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("TELNET FDX") != std::string::npos; }, 5000))
        << status_row(w);
    EXPECT_NE(read_file(scene.home() + "/calls.log").find("Disconnected Echo"), std::string::npos);
    ASSERT_TRUE(w.key("M-h"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 10000))
        << w.screen();
}

// Addresses that cannot be called: a message in the Redial box each, and the next entry.
TEST(NetworkE2e, BadAddressesGiveAMessageAndTheNextEntry)
{
    LoopbackServer board;
    ASSERT_TRUE(board.start_telnet({"--board"}, "."));
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR",
               entry("Bad port", "telnet://127.0.0.1:70000") + entry("No such host", "tcp://no-such-host.invalid:23") +
                   entry("Board", "127.0.0.1:" + std::to_string(board.port())));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "1 2 3", 3));
    EXPECT_TRUE(w.wait_for("port 70000 is not 1 to 65535", 10000)) << w.screen();
    EXPECT_TRUE(w.wait_for("cannot find no-such-host.invalid", 15000)) << w.screen();
    ASSERT_TRUE(w.wait_for("Welcome to the telnet test board", 15000)) << w.screen();
}

// A raw TCP host that closes inside a control sequence: the call's end is shown whole,
// not taken as the sequence's last byte.
TEST(NetworkE2e, AHostClosingInsideASequenceLeavesNoCarrierWhole)
{
    LoopbackServer host;
    ASSERT_TRUE(host.start_telnet({"--raw", "--exec", "printf", "cut short\x1b[1;3"}, "."));
    E2eSession scene;
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n",
                            {"tcp://127.0.0.1:" + std::to_string(host.port())}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("cut short", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for("NO CARRIER", 10000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 5000)) << w.screen();
}

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);  // every byte value, 0xFF (IAC) and CR among them
    }
    return s;
}

// Zmodem both ways over telnet with lrzsz at the board's end, compared byte for byte.
TEST(NetworkE2e, ZmodemDownloadAndUploadOverTelnet)
{
    TempDir files;
    std::string data = pattern(150000);
    write_file(files.file("BOARD.BIN"), data);
    LoopbackServer sender;
    ASSERT_TRUE(sender.start_telnet({"--exec", "sz", "-q", "BOARD.BIN"}, files.path()));
    TempDir received;
    LoopbackServer receiver;
    ASSERT_TRUE(receiver.start_telnet({"--exec", "rz", "-q", "-y"}, received.path()));

    E2eSession scene;
    std::filesystem::create_directory(scene.home() + "/UPLOAD");
    std::string mine = pattern(90000).substr(7);
    write_file(scene.home() + "/UPLOAD/MINE.BIN", mine);
    write_file(scene.home() + "/KESTROVA.DIR", entry("Sender", "telnet://127.0.0.1:" + std::to_string(sender.port())) +
                                                   entry("Receiver", "telnet://127.0.0.1:" + std::to_string(receiver.port())));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "1", 1));
    // Over loopback the window may come and go between two looks at the screen: the file says.
    EXPECT_TRUE(eventually([&] { return read_file(scene.home() + "/DOWNLOAD/BOARD.BIN") == data; }, 30000))
        << w.screen() << sender.log();
    EXPECT_EQ(read_file(scene.home() + "/DOWNLOAD/BOARD.BIN").size(), data.size());
    EXPECT_TRUE(eventually([&] { return sender.log().find("program ended 0") != std::string::npos; }, 10000))
        << sender.log();
    // The far side ends the call when its program ends (the NO CARRIER may go to the
    // transfer's last reads, so the status line says it).
    ASSERT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "2", 2));
    ASSERT_TRUE(w.wait_for("CONNECTED to telnet", 15000)) << w.screen();
    ASSERT_TRUE(w.key("PPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("Z"));
    ASSERT_TRUE(w.wait_for("Upload Files", 5000)) << w.screen();
    ASSERT_TRUE(w.wait_for("MINE.BIN", 5000)) << w.screen();
    ASSERT_TRUE(w.key("Tab"));
    ASSERT_TRUE(w.key("Down"));
    ASSERT_TRUE(w.key("Space"));
    ASSERT_TRUE(w.wait_for("1 file(s) tagged", 5000)) << w.screen();
    ASSERT_TRUE(w.key("F10"));
    EXPECT_TRUE(eventually([&] { return read_file(received.file("MINE.BIN")) == mine; }, 30000))
        << w.screen() << receiver.log();
}

// An 80x24 window: the board is told 80x23 (80x24 while the status line is off), and a
// Zmodem download's window is whole inside the window.
TEST(NetworkE2e, An80x24WindowTellsTheBoard80x23)
{
    LoopbackServer board;
    ASSERT_TRUE(board.start_telnet({"--board"}, "."));
    TempDir files;
    std::string data = pattern(2000000);
    write_file(files.file("BIG.BIN"), data);
    LoopbackServer sender;
    ASSERT_TRUE(sender.start_telnet({"--exec", "sz", "-q", "BIG.BIN"}, files.path()));
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", entry("Telnet board", "telnet://127.0.0.1:" + std::to_string(board.port())) +
                                                   entry("Sender", "telnet://127.0.0.1:" + std::to_string(sender.port())));
    scene.window().size_at_start(80, 24);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "1", 1));
    ASSERT_TRUE(w.wait_for("Welcome to the telnet test board", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for(", window 80x23", 5000)) << w.screen() << board.log();
    ASSERT_TRUE(w.key("M-8"));
    EXPECT_TRUE(w.wait_for("Window now 80x24", 5000)) << w.screen() << board.log();
    ASSERT_TRUE(w.key("M-8"));
    EXPECT_TRUE(w.wait_for("Window now 80x23", 5000)) << w.screen() << board.log();
    ASSERT_TRUE(w.type("bye"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "2", 2));
    int bottom = -1;
    ASSERT_TRUE(eventually([&] { return (bottom = frame_bottom_row(w.screen(), "download - press Esc")) >= 0; }, 30000))
        << w.screen() << sender.log();
    EXPECT_LE(bottom, 23);
    EXPECT_TRUE(eventually([&] { return read_file(scene.home() + "/DOWNLOAD/BIG.BIN") == data; }, 30000))
        << w.screen() << sender.log();
}

// Ymodem and Xmodem downloads over telnet (sb and sx at the board's end): every byte value,
// 0xFF and CR among them, crosses the telnet escaping both ways.
TEST(NetworkE2e, YmodemAndXmodemDownloadsOverTelnet)
{
    TempDir files;
    std::string batch = pattern(70000);
    std::string single = pattern(128 * 300);  // whole blocks: Xmodem pads the last one
    write_file(files.file("BATCH.BIN"), batch);
    write_file(files.file("SINGLE.BIN"), single);
    LoopbackServer ymodem;
    ASSERT_TRUE(ymodem.start_telnet({"--exec", "sb", "-q", "BATCH.BIN"}, files.path()));
    LoopbackServer xmodem;
    ASSERT_TRUE(xmodem.start_telnet({"--exec", "sx", "-q", "SINGLE.BIN"}, files.path()));
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", entry("Ymodem", "telnet://127.0.0.1:" + std::to_string(ymodem.port())) +
                                                   entry("Xmodem", "telnet://127.0.0.1:" + std::to_string(xmodem.port())));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "1", 1));
    ASSERT_TRUE(w.wait_for("CONNECTED to telnet", 15000)) << w.screen();
    ASSERT_TRUE(w.key("NPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
    EXPECT_TRUE(eventually([&] { return read_file(scene.home() + "/DOWNLOAD/BATCH.BIN") == batch; }, 30000))
        << w.screen() << ymodem.log();
    ASSERT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();

    ASSERT_NO_FATAL_FAILURE(dial_marked(w, "2", 2));
    ASSERT_TRUE(w.wait_for("CONNECTED to telnet", 15000)) << w.screen();
    ASSERT_TRUE(w.key("NPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("x"));
    ASSERT_TRUE(w.wait_for("Receive to what file name?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("GOT.BIN"));
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(eventually([&] { return read_file(scene.home() + "/DOWNLOAD/GOT.BIN") == single; }, 30000))
        << w.screen() << xmodem.log();
}

// The first rows of a screen, each without its trailing blanks.
std::vector<std::string> screen_rows(const std::string &screen, int rows)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (int r = 0; r < rows; ++r) {
        size_t end = screen.find('\n', at);
        std::string line = screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
        at = end == std::string::npos ? screen.size() : end + 1;
    }
    return out;
}

const char *const kTerminalTypeBoard =
    "echo \"TERM=[$TERM]\"\n"
    "if infocmp \"$TERM\" >/dev/null 2>&1; then echo 'terminfo: known'; else echo 'terminfo: unknown'; fi\n"
    "read what\n"
    "if [ \"$what\" = less ]; then export LANG=C LC_ALL=C LESS= LESSHISTFILE=- HOME=/tmp; exec less text.txt; fi\n";

// Over telnet the terminal type each emulation gives is the program's TERM on the host (the
// test server's pseudo-terminal), one its terminfo knows; an entry's own type goes in its
// place; less on a file is drawn as a plain tmux window of the same size draws it.
TEST(NetworkE2e, TelnetHostsProgramsSeeATerminalTheyKnow)
{
    TempDir files;
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\tof the text" + (i % 7 == 0 ? std::string(70, '=') : "") + "\n";
    write_file(files.file("text.txt"), text);
    LoopbackServer board;
    ASSERT_TRUE(board.start_telnet({"--pty", "--exec", "sh", "-c", kTerminalTypeBoard}, files.path()));
    struct Case {
        int emulation;
        const char *term;
        bool less;
    };
    const Case kCases[] = {{0, "dumb", false}, {1, "ansi", true},  {2, "vt102", true},
                           {3, "vt52", false}, {4, "ansi", false}, {1, "xterm-256color", false}};
    std::string dir;
    for (size_t i = 0; i < std::size(kCases); ++i)
        dir += "entry=T" + std::to_string(i) + "|telnet://127.0.0.1:" + std::to_string(board.port()) + "|115200|N|8|1|" +
               std::to_string(kCases[i].emulation) + "|6|0|0|0|0|0|1|||0" + (i == 5 ? "|0|xterm-256color" : "") + "\n";
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.DIR", dir);
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(std::string("entry T") + std::to_string(i) + ", TERM " + c.term);
        ASSERT_TRUE(w.key("M-d"));
        ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
        ASSERT_TRUE(w.key("Home"));
        for (size_t k = 0; k < i; ++k)
            ASSERT_TRUE(w.key("Down"));
        ASSERT_TRUE(w.type("d"));
        ASSERT_TRUE(w.wait_for(std::string("TERM=[") + c.term + "]", 15000)) << w.screen() << board.log();
        EXPECT_TRUE(w.wait_for("terminfo: known", 5000)) << w.screen();
        if (c.less) {
            ASSERT_TRUE(w.type("less"));
            ASSERT_TRUE(w.key("Enter"));
            ASSERT_TRUE(w.wait_for("line 20", 10000)) << w.screen();
            usleep(500000);
            TmuxSession plain;
            std::string command = std::string("stty rows 24 cols 80; export TERM=") + c.term +
                                  " LANG=C LC_ALL=C LESS= LESSHISTFILE=- HOME=/tmp; exec less text.txt";
            ASSERT_TRUE(plain.start({"sh", "-c", command}, {}, files.path()));
            ASSERT_TRUE(plain.wait_for("line 20", 10000)) << plain.screen();
            usleep(500000);
            EXPECT_EQ(screen_rows(w.screen(), 24), screen_rows(plain.screen(), 24)) << w.screen() << plain.screen();
            ASSERT_TRUE(w.type("q"));
        } else {
            ASSERT_TRUE(w.key("Enter"));
        }
        EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 10000))
            << w.screen();
    }
}

}  // namespace
