// The line against a hostile or careless far side, with the real program in an 80x25 tmux
// window: a far side that floods queries and never reads, one that sends at full speed
// while the capture is on, and a device that goes away in the middle of a call and comes back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os_support.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "vmodem_process.h"

namespace {

const std::string kBinary = KESTROVA_BINARY;
const std::string kVmodem = VMODEM_BINARY;

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Writes what make() gives, again and again or until it says it is done, as fast as fd
// takes it; never reads. Stops with the object.
class Sender {
public:
    // make(i) appends the i-th piece to out and returns false once there is no i-th piece.
    Sender(int fd, std::function<bool(long, std::string &)> make) : fd_(fd), make_(std::move(make))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Sender()
    {
        stop_ = true;
        thread_.join();
    }
    bool finished() const { return finished_; }

private:
    void run()
    {
        std::string pending;
        long next = 0;
        bool more = true;
        while (!stop_) {
            while (more && pending.size() < 65536)
                more = make_(next++, pending);
            if (pending.empty()) {
                finished_ = true;
                return;
            }
            struct pollfd out {fd_, POLLOUT, 0};
            if (poll(&out, 1, 50) <= 0)
                continue;
            ssize_t put = write(fd_, pending.data(), pending.size());
            if (put > 0)
                pending.erase(0, static_cast<size_t>(put));
            else if (put < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }
    int fd_;
    std::function<bool(long, std::string &)> make_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

bool query_flood(long, std::string &out)
{
    out += "\x1b[6n";
    return true;
}

// One TCP connection on 127.0.0.1: accepted, handed to a Sender, never read. The receive
// buffer is made small before listening, so the connection inherits it.
class FarHost {
public:
    FarHost(int receive_buffer, std::function<bool(long, std::string &)> make) : make_(std::move(make))
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener_, 1) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        accepter_ = std::thread([this] {
            for (;;) {
                struct pollfd in {listener_, POLLIN, 0};
                if (stop_)
                    return;
                if (poll(&in, 1, 50) <= 0)
                    continue;
                connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (connection_ >= 0)
                    sender_ = std::make_unique<Sender>(connection_, make_);
                return;
            }
        });
    }
    ~FarHost()
    {
        stop_ = true;
        accepter_.join();
        sender_.reset();
        if (connection_ >= 0)
            close(connection_);
        close(listener_);
    }
    int port() const { return port_; }
    bool sent_everything() const { return sender_ != nullptr && sender_->finished(); }

private:
    std::function<bool(long, std::string &)> make_;
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    std::unique_ptr<Sender> sender_;
};

// Kestrova in tmux on a temporary data folder; a shell stays after it to show its exit status.
class Scene {
public:
    ~Scene()
    {
        if (master >= 0)
            close(master);
    }

    // A pseudo-terminal pair: the program gets its terminal side as COM1.
    std::string far_pty()
    {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return "";
        struct termios raw {};
        tcgetattr(master, &raw);
        cfmakeraw(&raw);
        tcsetattr(master, TCSANOW, &raw);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        close(slave);
        return name;
    }

    bool start(const std::string &com1, const std::string &settings = "")
    {
        if (!settings.empty())
            write_file(home.file("KESTROVA.CFG"), settings);
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_COM1=" + com1};
        return window.start({"/bin/sh", "-c", "\"$0\"; printf 'status %d\\n' $?; sleep 30", kBinary}, env, home.path()) &&
               window.wait_for("Alt-Z for Help", 15000);
    }

    bool start_modem(VmodemProcess &modem, const std::string &phonebook, const std::vector<std::string> &more = {})
    {
        write_file(home.file("phonebook"), phonebook);
        std::vector<std::string> args = {"--phonebook", home.file("phonebook"), "--log", home.file("vmodem.log")};
        args.insert(args.end(), more.begin(), more.end());
        return modem.start(kVmodem, args);
    }

    bool dial(const std::string &number, const std::string &seen)
    {
        return window.type("ATDT" + number) && window.key("Enter") && window.wait_for(seen, 15000);
    }

    // Alt-X's question, then SIGTERM: each must come within a second or so whatever the
    // far side does; the terminal is the shell's again afterwards.
    void expect_answers_and_ends()
    {
        auto asked = Clock::now();
        ASSERT_TRUE(window.key("M-x"));
        EXPECT_TRUE(window.wait_for("Exit Kestrova?", 3000)) << window.screen();
        long question_ms = ms_since(asked);
        ASSERT_TRUE(window.type("n"));
        pause_ms(300);
        long pid = window.innermost_pid();
        ASSERT_GT(pid, 0);
        auto signalled = Clock::now();
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
        EXPECT_TRUE(window.wait_for("status 0", 3000)) << window.screen();
        long end_ms = ms_since(signalled);
        EXPECT_EQ(window.display("#{alternate_on}"), "0");
        ::testing::Test::RecordProperty("question_ms", static_cast<int>(question_ms));
        ::testing::Test::RecordProperty("sigterm_ms", static_cast<int>(end_ms));
    }

    TempDir home;
    TmuxSession window;
    int master = -1;
};

class LineScene : public ::testing::Test, public Scene {
protected:
    void SetUp() override
    {
        if (tmux_binary().empty())
            GTEST_SKIP() << "tmux is not installed";
    }
};

}  // namespace

TEST_F(LineScene, QueryFloodOnAPseudoTerminalThatIsNeverRead)
{
    std::string device = far_pty();
    ASSERT_FALSE(device.empty());
    ASSERT_TRUE(start(device));
    Sender flood(master, query_flood);
    pause_ms(1500);  // long enough for every buffer towards the far side to fill
    expect_answers_and_ends();
}

TEST_F(LineScene, QueryFloodFromAHostWithASmallReceiveBufferThroughTheModem)
{
    FarHost host(4096, query_flood);
    ASSERT_GT(host.port(), 0);
    VmodemProcess modem;
    ASSERT_TRUE(start_modem(modem, "5552000 = tcp:127.0.0.1:" + std::to_string(host.port()) + "\n"));
    ASSERT_TRUE(start(modem.device()));
    ASSERT_TRUE(dial("5552000", "CONNECT")) << window.screen();
    pause_ms(1500);
    expect_answers_and_ends();
}

namespace {

constexpr long kNumberedLines = 850000;  // 62 bytes each: 50.3 MiB

bool numbered_line(long i, std::string &out)
{
    if (i >= kNumberedLines)
        return false;
    char line[96];
    snprintf(line, sizeof line, "%08ld the quick brown fox jumps over the lazy dog 0123456\r\n", i);
    out += line;
    return true;
}

// Every line of numbered_line, in order, nothing between or after; else the first fault.
std::string capture_fault(const std::string &text)
{
    std::istringstream in(text);
    long expected = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string want;
        if (!numbered_line(expected, want))
            return "more than every line: " + line;
        want.resize(want.size() - 2);
        if (line != want)
            return "line " + std::to_string(expected) + " is \"" + line + "\"";
        ++expected;
    }
    return expected == kNumberedLines ? "" : "only " + std::to_string(expected) + " lines";
}

}  // namespace

// Numbered lines at full speed while the capture is on, straight on a pseudo-terminal and
// from a host through the modem: the capture holds every one, in order.
class FullSpeed : public LineScene, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Line, FullSpeed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "ThroughTheModem" : "OnAPseudoTerminal";
                         });

TEST_P(FullSpeed, CaptureHoldsEveryLine)
{
    struct Case {
        bool through_modem;
    };
    {
        const Case c{GetParam()};
        Scene s;
        std::unique_ptr<VmodemProcess> modem;
        std::unique_ptr<FarHost> host;
        std::unique_ptr<Sender> sender;
        std::string device;
        if (c.through_modem) {
            host = std::make_unique<FarHost>(0, numbered_line);
            modem = std::make_unique<VmodemProcess>();
            ASSERT_TRUE(s.start_modem(*modem, "5553000 = tcp:127.0.0.1:" + std::to_string(host->port()) + "\n"));
            device = modem->device();
        } else {
            device = s.far_pty();
        }
        // The status line, the capture and a quiet screen: ANSI-BBS on 115200.
        ASSERT_TRUE(s.start(device));
        ASSERT_TRUE(s.window.key("M-l"));
        ASSERT_TRUE(s.window.wait_for("File name:", 5000)) << s.window.screen();
        ASSERT_TRUE(s.window.key("Enter"));
        ASSERT_TRUE(s.window.wait_for(" CAP", 5000)) << s.window.screen();
        if (c.through_modem)
            ASSERT_TRUE(s.window.type("ATDT5553000") && s.window.key("Enter"));
        else
            sender = std::make_unique<Sender>(s.master, numbered_line);
        std::string capture = s.home.file("KESTROVA.CAP");
        std::string last;
        numbered_line(kNumberedLines - 1, last);
        last.resize(last.size() - 2);
        auto started = Clock::now();
        ASSERT_TRUE(s.window.wait_for(last, 60000)) << s.window.screen();
        ::testing::Test::RecordProperty(c.through_modem ? "modem_ms" : "pty_ms", static_cast<int>(ms_since(started)));
        ASSERT_TRUE(s.window.key("M-l"));
        ASSERT_TRUE(s.window.wait_for("Close", 5000)) << s.window.screen();
        ASSERT_TRUE(s.window.type("c"));
        pause_ms(300);
        std::string text = read_file(capture);
        // What the modem printed before the call is not the far side's.
        size_t first = text.find("00000000 ");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(capture_fault(text.substr(first)), "");
        EXPECT_EQ(s.window.screen().find("LOST"), std::string::npos) << s.window.screen();
        if (s.master >= 0) {
            sender.reset();
            close(s.master);
            s.master = -1;
        }
    }
}

// A device that goes away in a call (the modem's program ended) is a hang-up: the message,
// Offline, the usage log. With the reopen setting on, the device is found again once it is
// back; with it off, nothing is reopened.
TEST_F(LineScene, LostDeviceEndsTheCallAndIsFoundAgainOnlyWhenAsked)
{
    struct Case {
        const char *name;
        int reconnect;
    } cases[] = {{"reopen on", 1}, {"reopen off", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::string link = s.home.file("com1");
        const std::string book = "5551000 = exec:echo Welcome to the board; sleep 60\n";
        auto modem = std::make_unique<VmodemProcess>();
        ASSERT_TRUE(s.start_modem(*modem, book, {"--link", link}));
        ASSERT_TRUE(s.start(link, "usageon=1\r\nreconnect=" + std::to_string(c.reconnect) + "\r\n"));
        ASSERT_TRUE(s.dial("5551000", "Welcome to the board")) << s.window.screen();
        ASSERT_TRUE(s.window.wait_for("Online", 5000)) << s.window.screen();

        modem->stop();
        modem.reset();
        EXPECT_TRUE(s.window.wait_for("COM1 (" + link + ") was disconnected", 3000)) << s.window.screen();
        EXPECT_TRUE(s.window.wait_for("Offline", 3000)) << s.window.screen();
        EXPECT_NE(read_file(s.home.file("KESTROVA.USE")).find("Disconnected"), std::string::npos)
            << read_file(s.home.file("KESTROVA.USE"));

        modem = std::make_unique<VmodemProcess>();
        ASSERT_TRUE(s.start_modem(*modem, book, {"--link", link}));
        bool back = s.window.wait_for("COM1 (" + link + ") is back", c.reconnect ? 5000 : 3000);
        EXPECT_EQ(back, c.reconnect == 1) << s.window.screen();
        pause_ms(1600);  // the message goes
        ASSERT_TRUE(s.window.type("ATI0"));
        ASSERT_TRUE(s.window.key("Enter"));
        bool answered = s.window.wait_for("Kestrova virtual modem", 3000);
        EXPECT_EQ(answered, c.reconnect == 1) << s.window.screen();
    }
}

// The far side gone in the middle of a Zmodem download that started by itself: the
// transfer fails at once with "Connection lost", then the call ends as a hang-up.
TEST_F(LineScene, LostDeviceDuringADownloadFailsItAtOnce)
{
    std::string link = home.file("com1");
    std::string data(4u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(home.file("big.bin"), data);
    auto modem = std::make_unique<VmodemProcess>();
    // Paced to the line's speed, so the download is still running when the line goes.
    ASSERT_TRUE(start_modem(*modem, "5551000 = exec:sz -q big.bin\n", {"--link", link, "--throttle"}));
    ASSERT_TRUE(start(link, "usageon=1\r\n"));
    ASSERT_TRUE(dial("5551000", "big.bin")) << window.screen();
    pause_ms(500);
    auto gone = Clock::now();
    modem->stop();
    modem.reset();
    EXPECT_TRUE(window.wait_for("Connection lost", 2500)) << window.screen();
    ::testing::Test::RecordProperty("failed_after_ms", static_cast<int>(ms_since(gone)));
    EXPECT_TRUE(window.wait_for("COM1 (" + link + ") was disconnected", 8000)) << window.screen();
    EXPECT_TRUE(window.wait_for("Offline", 3000)) << window.screen();
    EXPECT_NE(read_file(home.file("KESTROVA.USE")).find("Disconnected"), std::string::npos);
}

// The download folder's disk fills in the middle of a Zmodem download (the size fitted
// when it was offered): the window gives the reason, the sender is stopped, and nothing
// of what it still sent reaches the terminal after the warning.
TEST_F(LineScene, FullDiskDuringADownloadShowsTheReasonAndNothingOfTheRest)
{
    SmallDisk disk(1 << 20);
    if (!disk.active())
        GTEST_SKIP() << disk.reason();
    std::string down = disk.path() + "/down";
    std::string data(768u << 10, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(home.file("big.bin"), data);
    std::string link = home.file("com1");
    VmodemProcess modem;
    // Paced (about 90 KB/s), so the disk can be filled while the file comes.
    ASSERT_TRUE(start_modem(modem, "5551000 = exec:sz -q big.bin\n", {"--link", link, "--speed", "921600", "--throttle"}));
    ASSERT_TRUE(start(link, "downdir=" + down + "\r\nkeepabort=0\r\nzrecover=0\r\n"));
    ASSERT_TRUE(dial("5551000", "big.bin")) << window.screen();
    ASSERT_TRUE(window.wait_for("Bytes received", 5000)) << window.screen();
    write_file(disk.path() + "/filler", std::string(512u << 10, 'f'));
    EXPECT_TRUE(window.wait_for("No space left on device", 8000)) << window.screen();
    ASSERT_TRUE(window.wait_for("Warning, download was not completed!", 15000)) << window.screen();
    pause_ms(1500);  // anything the sender still had on its way would be on the screen by now
    std::string screen = window.screen();
    size_t warning = screen.find("Warning, download was not completed!");
    ASSERT_NE(warning, std::string::npos) << screen;
    // The rows below the warning, the status line (the last row) left out, are blank.
    std::vector<std::string> rows;
    std::istringstream lines(screen.substr(screen.find('\n', warning) + 1));
    for (std::string row; std::getline(lines, row);)
        rows.push_back(row);
    if (!rows.empty())
        rows.pop_back();
    for (const std::string &row : rows)
        EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << "after the warning:\n" << screen;
    EXPECT_FALSE(path_exists(down + "/big.bin"));
}
