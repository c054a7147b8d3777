// The line against a hostile or careless far side, with the real program in an 80x25 tmux
// window: a far side that floods queries and never reads, one that sends at full speed
// while the capture is on, a device that goes away in the middle of a call and comes back,
// pastes that reach a fast or a slow far side whole, and files that hold what came at once.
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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os_support.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "vmodem_process.h"
#include "waits.h"

namespace {

const std::string kBinary = KESTROVA_BINARY;
const std::string kVmodem = VMODEM_BINARY;

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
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

// The window's last row: the status line, whatever it shows.
std::string bottom_row(TmuxSession &w)
{
    std::string screen = w.screen();
    while (!screen.empty() && screen.back() == '\n')
        screen.pop_back();
    return screen.substr(screen.rfind('\n') + 1);
}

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

    bool start(const std::string &com1, const std::string &settings = "", const std::string &argument = "")
    {
        if (!settings.empty())
            write_file(home.file("KESTROVA.CFG"), settings);
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_COM1=" + com1};
        std::vector<std::string> argv = {"/bin/sh", "-c", "\"$0\" \"$@\"; printf 'status %d\\n' $?; sleep 30", kBinary};
        if (!argument.empty())
            argv.push_back(argument);
        return window.start(argv, env, home.path()) && window.wait_for("Alt-Z for Help", 15000);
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

    // Alt-X's question (or Alt-Z's help), then SIGTERM: each must come within a second or
    // so whatever the far side does; the terminal is the shell's again afterwards.
    void expect_answers_and_ends(bool help = false)
    {
        auto asked = Clock::now();
        ASSERT_TRUE(window.key(help ? "M-z" : "M-x"));
        EXPECT_TRUE(window.wait_for(help ? "Command Summary" : "Exit Kestrova?", 3000)) << window.screen();
        long question_ms = ms_since(asked);
        ASSERT_TRUE(help ? window.key("Escape") : window.type("n"));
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

// A host called over the network that floods queries and never reads: the answers wait
// for it in a bounded queue, never in the main loop.
TEST_F(LineScene, QueryFloodFromANetworkHostThatNeverReads)
{
    for (const char *scheme : {"tcp", "telnet"}) {
        SCOPED_TRACE(scheme);
        Scene scene;
        FarHost host(4096, query_flood);
        ASSERT_GT(host.port(), 0);
        ASSERT_TRUE(scene.start(scene.home.file("no-such-device"), "",
                                std::string(scheme) + "://127.0.0.1:" + std::to_string(host.port())));
        ASSERT_TRUE(scene.window.wait_for("CONNECTED to", 15000)) << scene.window.screen();
        pause_ms(1500);
        ASSERT_NO_FATAL_FAILURE(scene.expect_answers_and_ends(true));
    }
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
                         [](const ::testing::TestParamInfo<bool> &test) {
                             return test.param ? "ThroughTheModem" : "OnAPseudoTerminal";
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
        EXPECT_NE(read_file(s.home.file("KESTROVA.USE")).find("Disconnected"), std::string::npos)
            << read_file(s.home.file("KESTROVA.USE"));
        // Long after its box, the status line still says which device went.
        pause_ms(2000);
        EXPECT_NE(bottom_row(s.window).find("COM1 (" + link + ") was disconnected"), std::string::npos)
            << s.window.screen();

        modem = std::make_unique<VmodemProcess>();
        ASSERT_TRUE(s.start_modem(*modem, book, {"--link", link}));
        bool back = s.window.wait_for("COM1 (" + link + ") is back", c.reconnect ? 5000 : 3000);
        EXPECT_EQ(back, c.reconnect == 1) << s.window.screen();
        pause_ms(1600);  // the message goes
        // Found again, the device is no longer named as gone; not found, it is until a key.
        EXPECT_EQ(bottom_row(s.window).find("was disconnected") == std::string::npos, c.reconnect == 1)
            << s.window.screen();
        ASSERT_TRUE(s.window.type("ATI0"));
        ASSERT_TRUE(s.window.key("Enter"));
        bool answered = s.window.wait_for("Kestrova virtual modem", 3000);
        EXPECT_EQ(answered, c.reconnect == 1) << s.window.screen();
        EXPECT_TRUE(s.window.wait_for("Offline", 3000)) << s.window.screen();
        EXPECT_EQ(bottom_row(s.window).find("was disconnected"), std::string::npos) << s.window.screen();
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

namespace {

// Reads what the program sends on the line, on a thread of its own: at most chunk bytes
// every pace_ms (a far side that holds the line back), or all that comes (pace_ms 0).
class Receiver {
public:
    Receiver(int fd, size_t chunk, int pace_ms) : fd_(fd), chunk_(chunk), pace_ms_(pace_ms)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Receiver()
    {
        stop_ = true;
        thread_.join();
    }
    std::string text()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }
    size_t size() { return text().size(); }
    bool wait_for_size(size_t n, int timeout_ms)
    {
        return eventually([&] { return size() >= n; }, timeout_ms);
    }

private:
    void run()
    {
        std::vector<char> buffer(chunk_);
        while (!stop_) {
            struct pollfd in {fd_, POLLIN, 0};
            if (poll(&in, 1, 20) <= 0)
                continue;
            ssize_t n = read(fd_, buffer.data(), buffer.size());
            if (n > 0) {
                std::lock_guard<std::mutex> hold(lock_);
                text_.append(buffer.data(), static_cast<size_t>(n));
            }
            if (pace_ms_ > 0)
                pause_ms(pace_ms_);
        }
    }
    int fd_;
    size_t chunk_;
    int pace_ms_;
    std::mutex lock_;
    std::string text_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// So that only what the user sends reaches the far side.
const std::string kNoInitString = "minit=\r\n";

// What a paste may hold besides letters: line ends, escape sequences, an ESC x that typed
// would be Alt-X.
std::string pasted_text(size_t size)
{
    std::string text;
    for (long i = 0; text.size() < size; ++i) {
        text += "line " + std::to_string(i) + " of the pasted text";
        text += i % 5 == 4 ? "\x1b[1mbold\x1b[0m \x1bx\r" : "\r";
    }
    text.resize(size);
    return text;
}

}  // namespace

// A paste in terminal mode reaches the far side whole and in order, ESC and all; so does
// text typed faster than the line is fed, which used to be cut at the key queue's size.
TEST_F(LineScene, PastesAndFastTypingReachTheLineWholeAndInOrder)
{
    std::string device = far_pty();
    ASSERT_FALSE(device.empty());
    ASSERT_TRUE(start(device, kNoInitString));
    Receiver line(master, 4096, 0);
    std::string typed;
    for (int i = 0; typed.size() < 3000; ++i)
        typed += "typed word " + std::to_string(i) + " ";
    struct Case {
        const char *name;
        std::string text;
        bool pasted;
    } cases[] = {{"a paste of 300", pasted_text(300), true},
                 {"a paste of 6000", pasted_text(6000), true},
                 {"3000 typed at once", typed, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = line.size();
        ASSERT_TRUE(c.pasted ? window.paste(c.text) : window.type(c.text));
        EXPECT_TRUE(line.wait_for_size(before + c.text.size(), 15000)) << line.size() - before << " bytes";
        pause_ms(300);
        EXPECT_TRUE(line.text().substr(before) == c.text) << line.text().substr(before, 200);
    }
    EXPECT_EQ(window.screen().find("Exit Kestrova?"), std::string::npos) << window.screen();
}

// A prompt takes what fits of a paste; the rest stays, in order, for what reads next: here
// the terminal, once the prompt is left.
TEST_F(LineScene, PasteLongerThanAPromptKeepsTheRestForTheLine)
{
    std::string device = far_pty();
    ASSERT_FALSE(device.empty());
    ASSERT_TRUE(start(device, kNoInitString));
    Receiver line(master, 4096, 0);
    std::string text;
    for (int i = 0; text.size() < 300; ++i) {
        char number[8];
        snprintf(number, sizeof number, "%03d,", i);
        text += number;
    }
    text.resize(300);
    ASSERT_TRUE(window.key("M-v"));
    ASSERT_TRUE(window.wait_for("Command to run:", 5000)) << window.screen();
    ASSERT_TRUE(window.paste(text));
    // 199 characters fill the field, which shows the 59 before its cursor.
    EXPECT_TRUE(window.wait_for(text.substr(140, 59) + " ", 5000)) << window.screen();
    pause_ms(300);
    EXPECT_EQ(line.size(), 0u);
    ASSERT_TRUE(window.key("Escape"));
    EXPECT_TRUE(line.wait_for_size(101, 5000)) << line.text();
    pause_ms(300);
    EXPECT_EQ(line.text(), text.substr(199));
}

// A long paste to a far side that reads slowly goes out at the line's pace, and Alt-X typed
// after it is answered at once; the paste still arrives whole afterwards.
TEST_F(LineScene, CommandKeyAfterAPasteActsWhileTheLineHoldsItBack)
{
    std::string device = far_pty();
    ASSERT_FALSE(device.empty());
    ASSERT_TRUE(start(device, kNoInitString));
    Receiver line(master, 1024, 50);  // about 20 KiB/s
    std::string text = pasted_text(40000);
    ASSERT_TRUE(window.paste(text));
    auto typed = Clock::now();
    ASSERT_TRUE(window.key("M-x"));
    EXPECT_TRUE(window.wait_for("Exit Kestrova?", 5000)) << window.screen();
    long question_ms = ms_since(typed);
    EXPECT_LT(line.size(), text.size());  // the far side was still holding the paste back
    EXPECT_LT(question_ms, 2500);         // a second, with room for the sanitizers
    ::testing::Test::RecordProperty("question_ms", static_cast<int>(question_ms));
    ASSERT_TRUE(window.type("n"));
    EXPECT_TRUE(line.wait_for_size(text.size(), 30000)) << line.size() << " bytes";
    pause_ms(300);
    EXPECT_TRUE(line.text() == text) << line.size() << " bytes";
}

// What the capture and the printer echo hold reaches their files within a second of its
// arrival, while they stay open, and a kill -9 takes nothing of it away.
TEST_F(LineScene, CaptureAndPrinterEchoAreOnDiskAtOnceAndSurviveAKill)
{
    struct Case {
        const char *name;
        const char *key;
        const char *shown;  // on the status line once on
        const char *file;
    } cases[] = {{"capture", "M-l", " CAP", "KESTROVA.CAP"}, {"printer echo", "C-Space", " PR", "KESTROVA.PRN"}};
    std::string text;
    for (int i = 0; text.size() < 400; ++i) {
        char row[48];
        snprintf(row, sizeof row, "burst line %02d of forty bytes .........\r\n", i);
        text += row;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::string device = s.far_pty();
        ASSERT_FALSE(device.empty());
        ASSERT_TRUE(s.start(device));
        ASSERT_TRUE(s.window.key(c.key));
        if (std::string(c.key) == "M-l") {
            ASSERT_TRUE(s.window.wait_for("File name:", 5000)) << s.window.screen();
            ASSERT_TRUE(s.window.key("Enter"));
        }
        ASSERT_TRUE(s.window.wait_for(c.shown, 5000)) << s.window.screen();
        ASSERT_EQ(write(s.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ASSERT_TRUE(s.window.wait_for("burst line 09", 5000)) << s.window.screen();
        std::string file = s.home.file(c.file);
        auto arrived = Clock::now();
        EXPECT_TRUE(eventually([&] { return read_file(file) == text; }, 2500)) << read_file(file).size() << " bytes";
        ::testing::Test::RecordProperty(std::string(c.name == std::string("capture") ? "capture" : "printer") + "_ms",
                                        static_cast<int>(ms_since(arrived)));
        long pid = s.window.innermost_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        EXPECT_TRUE(s.window.wait_for("status", 5000)) << s.window.screen();
        EXPECT_EQ(read_file(file), text);
    }
}

// A download that takes well under a second still shows its rate: the window's figures
// come from the milliseconds it took. The rate is at least the size over the time the
// test saw from the dial to the end.
TEST_F(LineScene, ASubSecondDownloadShowsItsRate)
{
    std::string data(1u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 11);
    write_file(home.file("fast.bin"), data);
    VmodemProcess modem;
    ASSERT_TRUE(start_modem(modem, "5551000 = exec:sz -q fast.bin\n"));
    ASSERT_TRUE(start(modem.device()));
    auto dialed = Clock::now();
    ASSERT_TRUE(dial("5551000", "fast.bin")) << window.screen();
    ASSERT_TRUE(window.wait_for("Transfer complete", 15000)) << window.screen();
    long took_ms = ms_since(dialed);
    std::string screen = window.screen();
    ::testing::Test::RecordProperty("dial_to_end_ms", static_cast<int>(took_ms));
    const std::string label = "Approx CPS rate : ";
    size_t at = screen.find(label);
    ASSERT_NE(at, std::string::npos) << screen;
    long rate = std::stol(screen.substr(at + label.size(), 12));
    EXPECT_GE(rate, static_cast<long>(data.size() * 1000 / static_cast<size_t>(took_ms))) << screen;
    EXPECT_TRUE(eventually([&] { return read_file(home.file("DOWNLOAD/fast.bin")) == data; }, 5000));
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
