// The virtual modem over its pseudo-terminal, as a terminal program sees it, with
// loopback servers as the far side.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "waits.h"
#include "vmodem_process.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string all_bytes()
{
    std::string s;
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 256; ++i)
            s.push_back(static_cast<char>(i));
    return s;
}

// A listening loopback socket; port() is what to dial.
class Listener {
public:
    explicit Listener(int backlog = 4)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd_, backlog);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Accepts one call within timeout_ms; -1 when none came.
    int accept_call(int timeout_ms = 5000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port nobody listens on.
int closed_port()
{
    Listener l;
    return l.port();
}

bool write_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char *const kFinals[] = {"OK\r\n", "ERROR\r\n", "CONNECT", "BUSY\r\n", "NO ANSWER\r\n", "NO CARRIER\r\n", "NO DIALTONE\r\n"};

class Vmodem : public ::testing::Test {
protected:
    void start(std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--log", dir.file("vmodem.log")});
        ASSERT_TRUE(modem.start(VMODEM_BINARY, args));
        line = open_raw_device(modem.device());
        ASSERT_GE(line, 0) << modem.device();
    }
    void TearDown() override
    {
        if (line >= 0)
            close(line);
    }
    void phonebook(const std::string &text)
    {
        write_file(dir.file("phonebook"), text);
    }
    std::vector<std::string> with_phonebook() { return {"--phonebook", dir.file("phonebook")}; }

    // Sends a command line and returns everything up to its final result.
    std::string command(const std::string &text, const std::string &tail = "", int timeout_ms = 5000)
    {
        EXPECT_TRUE(write_all(line, text + "\r"));
        // A tail that never comes ("-" for a quiet modem) waits a fifth of a second.
        if (!tail.empty())
            return read_until(line, [&](const std::string &got) { return ends_with(got, tail); }, tail == "-" ? 200 : timeout_ms);
        return read_until(line, [](const std::string &got) {
            for (const char *f : kFinals) {
                size_t at = got.find(f);
                if (at != std::string::npos && (std::string(f) != "CONNECT" || got.find("\r\n", at) != std::string::npos))
                    return true;
            }
            return false;
        }, timeout_ms);
    }
    // Echo off and short waits, so each test runs in well under a second.
    void quick()
    {
        ASSERT_EQ(command("ATE0"), "ATE0\r\r\nOK\r\n");
        ASSERT_EQ(command("ATS7=1S12=10"), "\r\nOK\r\n");
    }

    TempDir dir;
    VmodemProcess modem;
    int line = -1;
};

TEST_F(Vmodem, CommandsAndTheirResults)
{
    start();
    quick();
    struct Case {
        const char *command;
        const char *answer;
    } cases[] = {
        {"AT", "\r\nOK\r\n"},
        {"at", "\r\nOK\r\n"},
        {"ATI", "\r\nKestrova virtual modem\r\n\r\nOK\r\n"},
        {"ATS7=5", "\r\nOK\r\n"},
        {"ATS7?", "\r\n005\r\n\r\nOK\r\n"},
        {"AT S0=2 S0?", "\r\n002\r\n\r\nOK\r\n"},
        {"ATS7=256", "\r\nERROR\r\n"},
        {"ATS99=1", "\r\nERROR\r\n"},
        {"ATS7", "\r\nERROR\r\n"},
        {"ATE2", "\r\nERROR\r\n"},
        {"ATJ", "\r\nERROR\r\n"},
        {"AT&C1&D2M1L2X4&K3", "\r\nOK\r\n"},
        {"AT&X", "\r\nERROR\r\n"},
        {"ATH", "\r\nOK\r\n"},
        {"ATH0", "\r\nOK\r\n"},
        {"ATH2", "\r\nERROR\r\n"},
        {"ATA", "\r\nNO CARRIER\r\n"},
        {"ATO", "\r\nNO CARRIER\r\n"},
        {"ATD", "\r\nERROR\r\n"},
        {"ATDL", "\r\nERROR\r\n"},   // nothing dialled yet
        {"AT&F", "\r\nOK\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(command(c.command), c.answer) << c.command;
    // &F brought the echo and the registers back.
    EXPECT_EQ(command("ATS7?"), "ATS7?\r\r\n050\r\n\r\nOK\r\n");
    EXPECT_EQ(command("ATE0S12=3"), "ATE0S12=3\r\r\nOK\r\n");
    EXPECT_EQ(command("ATZ"), "\r\nOK\r\n");
    EXPECT_EQ(command("ATS12?"), "ATS12?\r\r\n050\r\n\r\nOK\r\n");
    // Numeric results, then none at all.
    EXPECT_EQ(command("ATE0V0", "0\r"), "ATE0V0\r0\r");
    EXPECT_EQ(command("ATJ", "\r"), "4\r");
    EXPECT_EQ(command("ATV1Q1", "-"), "");
    EXPECT_EQ(command("ATQ0"), "\r\nOK\r\n");
    // A/ repeats the last line without a CR.
    EXPECT_EQ(command("ATS9=7S9?"), "\r\n007\r\n\r\nOK\r\n");
    ASSERT_TRUE(write_all(line, "A/"));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "OK\r\n"); }, 5000), "\r\n007\r\n\r\nOK\r\n");
    // A line longer than the modem's buffer is refused, and the modem goes on.
    EXPECT_EQ(command("AT" + std::string(400, 'M')), "\r\nERROR\r\n");
    EXPECT_EQ(command("AT" + std::string(300, 'M') + "\b"), "\r\nERROR\r\n");  // an erase does not save it
    EXPECT_EQ(command("ATS7=5" + std::string(300, 'x') + std::string(400, '\b')), "\r\nERROR\r\n");
    EXPECT_EQ(command("ATDT" + std::string(400, '5')), "\r\nERROR\r\n");
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
}

TEST_F(Vmodem, EchoOnAndOff)
{
    start();
    EXPECT_EQ(command("AT"), "AT\r\r\nOK\r\n");
    // Text before AT is echoed and ignored; backspace rubs out.
    EXPECT_EQ(command("xyATX\bQ0"), "xyATX\b \bQ0\r\r\nOK\r\n");
    EXPECT_EQ(command("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
    EXPECT_EQ(command("ATE1"), "\r\nOK\r\n");
    EXPECT_EQ(command("AT"), "AT\r\r\nOK\r\n");
}

TEST_F(Vmodem, DialsTcpAndCarriesEveryByteBothWays)
{
    Listener server;
    start({"--throttle", "--speed", "2000000"});
    quick();
    EXPECT_EQ(command("ATDT" + server.address()), "\r\nCONNECT 2000000\r\n");
    int call = server.accept_call();
    ASSERT_GE(call, 0);
    std::string data = all_bytes();
    ASSERT_TRUE(write_all(call, data));
    EXPECT_EQ(read_until(line, [&](const std::string &g) { return g.size() >= data.size(); }, 5000), data);
    ASSERT_TRUE(write_all(line, data));
    EXPECT_EQ(read_until(call, [&](const std::string &g) { return g.size() >= data.size(); }, 5000), data);
    // The far side hangs up.
    close(call);
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "NO CARRIER\r\n"); }, 5000), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
}

// A telnet server that asks for binary both ways, then sends, then collects.
TEST_F(Vmodem, TelnetTargetGivesAClean8BitLine)
{
    Listener server;
    phonebook("5551234 = telnet:" + server.address() + "\n");
    start(with_phonebook());
    quick();
    EXPECT_EQ(command("ATDT 555-1234"), "\r\nCONNECT 115200\r\n");
    int call = server.accept_call();
    ASSERT_GE(call, 0);
    const std::string iac = "\xff";
    ASSERT_TRUE(write_all(call, bytes({255, 253, 0, 255, 251, 0, 255, 253, 24, 255, 251, 5})));
    // The modem's offers and answers: binary and SGA asked, TTYPE and status refused.
    std::string negotiation = read_until(call, [&](const std::string &g) {
        return g.find(iac + "\xfe\x05") != std::string::npos && g.find(iac + "\xfb\x18") != std::string::npos;
    }, 5000);
    EXPECT_NE(negotiation.find(bytes({255, 251, 0})), std::string::npos);
    EXPECT_NE(negotiation.find(bytes({255, 253, 0})), std::string::npos);
    EXPECT_NE(negotiation.find(iac + "\xfe\x05"), std::string::npos);  // DONT status
    // Data with every byte value, IAC doubled as the protocol wants, plus a NOP inside.
    std::string data = all_bytes();
    std::string escaped;
    for (char c : data) {
        escaped.push_back(c);
        if (c == '\xff')
            escaped.push_back(c);
        if (c == 'A')
            escaped += iac + "\xf1";
    }
    ASSERT_TRUE(write_all(call, escaped));
    EXPECT_EQ(read_until(line, [&](const std::string &g) { return g.size() >= data.size(); }, 5000), data);
    ASSERT_TRUE(write_all(line, data));
    std::string raw = read_until(call, [&](const std::string &g) { return g.size() >= data.size() + 4; }, 5000);
    std::string expected;
    for (char c : data) {
        expected.push_back(c);
        if (c == '\xff')
            expected.push_back(c);
    }
    EXPECT_EQ(raw, expected);
    close(call);
}

TEST_F(Vmodem, BusyNoAnswerAndNoDialtone)
{
    Listener full(0);
    // One call nobody accepts fills the queue; the next one's SYN goes unanswered.
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(full.port()));
    connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a);
    usleep(50000);
    int port = closed_port();
    phonebook("# the demo's kind of entries\n"
              "5551001 = tcp:127.0.0.1:" + std::to_string(port) + "\n"
              "5551002 = busy\n"
              "5551003 = no-answer\n"
              "5551004 = no-dialtone\n"
              "5551005 = tcp:no-such-host.invalid:23\n"
              "this line is wrong\n");
    start(with_phonebook());
    quick();
    struct Case {
        std::string dial;
        const char *result;
    } cases[] = {
        {"ATD127.0.0.1:" + std::to_string(port), "\r\nBUSY\r\n"},
        {"ATDT5551001", "\r\nBUSY\r\n"},
        {"ATDT5551002", "\r\nBUSY\r\n"},
        {"ATDT*70,555-1002", "\r\nBUSY\r\n"},   // after a call-waiting code
        {"ATDT5551003", "\r\nNO ANSWER\r\n"},
        {"ATDP5551004", "\r\nNO DIALTONE\r\n"},
        {"ATDT5551005", "\r\nNO DIALTONE\r\n"},
        {"ATDT" + full.address(), "\r\nNO ANSWER\r\n"},
        {"ATDT1234", "\r\nNO ANSWER\r\n"},   // in no phone book
        {"ATDL ", "\r\nNO ANSWER\r\n"},      // redials 1234
    };
    for (const Case &c : cases)
        EXPECT_EQ(command(c.dial), c.result) << c.dial;
    // A key during the dial abandons it (the LF after the CR is no key).
    ASSERT_TRUE(write_all(line, "ATDT5551003\r\n"));
    usleep(100000);
    ASSERT_TRUE(write_all(line, " "));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "\r\n"); }, 5000), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
    close(filler);
    EXPECT_NE(read_file(dir.file("vmodem.log")).find("phonebook:7: expected"), std::string::npos);
}

TEST_F(Vmodem, EscapeNeedsTheGuardTimeAndAthHangsUp)
{
    Listener server;
    start();
    quick();  // guard time 200 ms
    EXPECT_EQ(command("ATD" + server.address()), "\r\nCONNECT 115200\r\n");
    int call = server.accept_call();
    ASSERT_GE(call, 0);
    usleep(300000);
    ASSERT_TRUE(write_all(line, "a+++"));   // no silence before
    EXPECT_EQ(read_for(line, 500), "");
    ASSERT_TRUE(write_all(line, "+++b"));   // no silence after
    EXPECT_EQ(read_for(line, 500), "");
    ASSERT_TRUE(write_all(line, "++"));     // only two
    EXPECT_EQ(read_for(line, 500), "");
    ASSERT_TRUE(write_all(line, "c"));
    usleep(300000);
    ASSERT_TRUE(write_all(line, "+++"));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "OK\r\n"); }, 3000), "\r\nOK\r\n");
    // Every + went to the far side, as on a real modem.
    EXPECT_EQ(read_until(call, [](const std::string &g) { return g.size() >= 14; }, 3000), "a++++++b++c+++");
    // Commands work while the call waits; the far side's data waits too.
    ASSERT_TRUE(write_all(call, "kept"));
    EXPECT_EQ(command("ATS12?"), "\r\n010\r\n\r\nOK\r\n");
    EXPECT_EQ(command("ATD1"), "\r\nERROR\r\n");   // already on a call
    ASSERT_TRUE(write_all(line, "ATO\r"));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "kept"); }, 3000), "\r\nCONNECT 115200\r\nkept");
    usleep(300000);
    ASSERT_TRUE(write_all(line, "+++"));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "OK\r\n"); }, 3000), "\r\nOK\r\n");
    EXPECT_EQ(command("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(read_until(call, [](const std::string &) { return false; }, 3000), "+++");  // then end of file
    pollfd p{call, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    char c;
    EXPECT_EQ(read(call, &c, 1), 0);
    close(call);
    EXPECT_EQ(command("ATO"), "\r\nNO CARRIER\r\n");
}

namespace {

// The modem's resident memory in KiB, from /proc.
long resident_kib(pid_t pid)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : strtol(status.c_str() + at + 6, nullptr, 10);
}

// Writes what next() gives as fast as fd takes it, until stopped; never reads.
class Flood {
public:
    Flood(int fd, std::string piece) : fd_(fd), piece_(std::move(piece))
    {
        thread_ = std::thread([this] {
            std::string block;
            while (block.size() < 65536)
                block += piece_;
            while (!stop_) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                ssize_t n = write(fd_, block.data(), block.size());
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return;
            }
        });
    }
    ~Flood() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    int fd_;
    std::string piece_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// A far side that never reads, flooded from either end: a telnet server sending IAC DO and
// IAC DONT without end (each one a change the modem answers), and the terminal sending data at full speed. The modem's memory stays
// bounded, and +++ and ATH still answer.
TEST_F(Vmodem, FloodsTowardsAFarSideThatNeverReadsStayBoundedAndTheEscapeWorks)
{
    struct Case {
        const char *name;
        bool telnet;  // else the terminal floods a plain TCP call
    } cases[] = {{"telnet server flooding IAC DO", true}, {"terminal flooding the call", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int small = 4096;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(fd, 1), 0);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        phonebook("5554000 = telnet:" + address + "\n");
        if (line >= 0)
            close(line);
        modem.stop();
        start(with_phonebook());
        quick();
        EXPECT_EQ(command(c.telnet ? "ATDT5554000" : "ATD" + address), "\r\nCONNECT 115200\r\n");
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        int call = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ASSERT_GE(call, 0);
        fcntl(line, F_SETFL, fcntl(line, F_GETFL) | O_NONBLOCK);
        {
            Flood flood(c.telnet ? call : line, c.telnet ? std::string("\xff\xfd\x00\xff\xfe\x00", 6) : std::string(4096, 'x'));
            long start_kib = resident_kib(modem.pid());
            long most = start_kib;
            for (int i = 0; i < 20; ++i) {
                usleep(200000);
                most = std::max(most, resident_kib(modem.pid()));
                if (c.telnet)
                    read_for(line, 1);  // the terminal reads what little comes
            }
            EXPECT_GT(start_kib, 0);
            EXPECT_LT(most - start_kib, 8 * 1024) << "the modem grew from " << start_kib << " KiB to " << most;
            if (!c.telnet)
                flood.stop();
            // The guard time's silence, after whatever the line still held has gone.
            usleep(2000000);
            fcntl(line, F_SETFL, fcntl(line, F_GETFL) & ~O_NONBLOCK);
            read_for(line, 100);
            ASSERT_TRUE(write_all(line, "+++"));
            EXPECT_TRUE(ends_with(read_until(line, [](const std::string &g) { return ends_with(g, "OK\r\n"); }, 3000),
                                  "\r\nOK\r\n"));
            EXPECT_EQ(command("ATH"), "\r\nOK\r\n");
        }
        close(call);
        close(fd);
    }
}

TEST_F(Vmodem, ClosingTheDeviceDropsDtrAndHangsUp)
{
    Listener server;
    start();
    quick();
    EXPECT_EQ(command("ATD" + server.address()), "\r\nCONNECT 115200\r\n");
    int call = server.accept_call();
    ASSERT_GE(call, 0);
    close(line);
    line = -1;
    EXPECT_EQ(read_until(call, [](const std::string &) { return false; }, 3000), "");
    char c;
    EXPECT_EQ(read(call, &c, 1), 0);
    close(call);
    // The next program to open the device finds a modem in command mode.
    line = open_raw_device(modem.device());
    ASSERT_GE(line, 0);
    usleep(250000);
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
}

TEST_F(Vmodem, ExecTargetRunsThePhoneBooksCommandInItsFolder)
{
    phonebook("5551000 = exec:pwd; exec cat\n"
              "5551009 = exec:printf 'bye'\n");
    start(with_phonebook());
    quick();
    // The program's first output may come in the same read as the connect line.
    std::string folder = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(command("ATDT5551000", folder + "\n"), "\r\nCONNECT 115200\r\n" + folder + "\n");
    ASSERT_TRUE(write_all(line, "$(touch x)\xff\r"));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return g.size() >= 12; }, 5000), "$(touch x)\xff\r");
    usleep(300000);
    ASSERT_TRUE(write_all(line, "+++"));
    EXPECT_EQ(read_until(line, [](const std::string &g) { return ends_with(g, "OK\r\n"); }, 5000), "+++\r\nOK\r\n");
    EXPECT_EQ(command("ATH"), "\r\nOK\r\n");
    EXPECT_FALSE(path_exists(dir.file("x")));
    // A program that ends is the far side hanging up; it may end before the connect line
    // has been read, so the whole exchange is read as one.
    EXPECT_EQ(command("ATDT5551009", "NO CARRIER\r\n"), "\r\nCONNECT 115200\r\nbye\r\nNO CARRIER\r\n");
}

// A far side that sends far more than a paced line carries: the modem holds only --buffer
// bytes of it, so after +++ the OK comes once those have drained, and ATH drops the rest.
TEST_F(Vmodem, BufferBoundsWhatTheModemHoldsForTheTerminal)
{
    Listener server;
    start({"--throttle", "--speed", "19200", "--buffer", "2048"});
    quick();
    ASSERT_EQ(command("ATS12=10"), "\r\nOK\r\n");
    EXPECT_EQ(command("ATD" + server.address()), "\r\nCONNECT 19200\r\n");
    auto connected = Clock::now();
    int call = server.accept_call();
    ASSERT_GE(call, 0);
    std::string sent;
    for (size_t i = 0; i < 65536; ++i)
        sent.push_back(static_cast<char>('a' + i % 26));
    // Ended by the shutdown however the test ends, so a failed check leaves nothing behind.
    struct FarSender {
        int fd;
        std::thread thread;
        ~FarSender()
        {
            shutdown(fd, SHUT_RDWR);
            thread.join();
            close(fd);
        }
    } far{call, std::thread([&] {
              for (size_t done = 0; done < sent.size();) {
                  ssize_t n = send(call, sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
                  if (n <= 0)
                      break;
                  done += static_cast<size_t>(n);
              }
          })};
    std::string got = read_for(line, 500);
    ASSERT_TRUE(write_all(line, "+++"));
    got += read_until(line, [](const std::string &g) { return ends_with(g, "\r\nOK\r\n"); }, 5000);
    double seconds = std::chrono::duration<double>(Clock::now() - connected).count();
    ASSERT_TRUE(ends_with(got, "\r\nOK\r\n")) << got.size() << " bytes, no OK";
    std::string data = got.substr(0, got.size() - 6);
    EXPECT_EQ(data, sent.substr(0, data.size()));
    // 1920 bytes a second crossed the line, and no more than the buffer waited behind them.
    EXPECT_LE(static_cast<double>(data.size()), seconds * 1920 + 2048 + 512) << "in " << seconds << " s";
    EXPECT_EQ(command("ATH"), "\r\nOK\r\n");
}

// The far side sends a known stream; what reaches the terminal shows the damage.
class VmodemNoise : public Vmodem {
protected:
    std::string receive(const std::vector<std::string> &noise, size_t size)
    {
        Listener server;
        std::vector<std::string> args = noise;
        start(args);
        EXPECT_EQ(command("ATE0"), "ATE0\r\r\nOK\r\n");
        EXPECT_EQ(command("ATD" + server.address()), "\r\nCONNECT 115200\r\n");
        int call = server.accept_call();
        EXPECT_GE(call, 0);
        std::string sent;
        for (size_t i = 0; i < size; ++i)
            sent.push_back(static_cast<char>('a' + i % 26));
        write_all(call, sent);
        close(call);
        std::string got = read_until(line, [](const std::string &g) { return ends_with(g, "\r\nNO CARRIER\r\n"); }, 10000);
        EXPECT_TRUE(ends_with(got, "\r\nNO CARRIER\r\n"));
        close(line);
        line = -1;
        modem.stop();
        return got.substr(0, got.size() - 14);
    }
};

TEST_F(VmodemNoise, FlipsBitsAtAboutTheRateAndTheSameWayForTheSameSeed)
{
    const size_t n = 20000;
    std::string first = receive({"--noise", "0.01", "--noise-kinds", "flip", "--seed", "7"}, n);
    ASSERT_EQ(first.size(), n);
    size_t damaged = 0;
    for (size_t i = 0; i < n; ++i)
        if (first[i] != static_cast<char>('a' + i % 26)) {
            ++damaged;
            unsigned diff = static_cast<unsigned char>(first[i] ^ static_cast<char>('a' + i % 26));
            EXPECT_EQ(diff & (diff - 1), 0u) << "more than one bit at " << i;
        }
    EXPECT_GT(damaged, 120u);   // 200 expected
    EXPECT_LT(damaged, 300u);
    EXPECT_EQ(receive({"--noise", "0.01", "--noise-kinds", "flip", "--seed", "7"}, n), first);
    EXPECT_NE(receive({"--noise", "0.01", "--noise-kinds", "flip", "--seed", "8"}, n), first);
}

TEST_F(VmodemNoise, DropsAndDoublesBytesReproducibly)
{
    const size_t n = 20000;
    std::string clean = receive({}, n);
    EXPECT_EQ(clean.size(), n);
    std::string drops = receive({"--noise", "0.02", "--noise-kinds", "drop", "--seed", "3"}, n);
    EXPECT_GT(n - drops.size(), 250u);   // 400 expected
    EXPECT_LT(n - drops.size(), 600u);
    std::string dups = receive({"--noise", "0.02", "--noise-kinds", "dup", "--seed", "3"}, n);
    EXPECT_GT(dups.size() - n, 250u);
    EXPECT_LT(dups.size() - n, 600u);
    std::string mixed = receive({"--noise", "0.05", "--seed", "11"}, n);
    EXPECT_NE(mixed, clean);
    EXPECT_EQ(receive({"--noise", "0.05", "--seed", "11"}, n), mixed);
}

// Runs an lrzsz program as the terminal's side of a transfer over the modem's line.
// lrzsz flushes its terminal's output as it exits; on a pseudo-terminal that throws its
// last handshake away before the modem has read it, so the program gets a socket and
// the bytes are relayed here.
int run_peer(int line, const std::vector<std::string> &argv, const std::string &cwd)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    ChildOptions options;
    options.argv = argv;
    options.cwd = cwd;
    options.stdio_fd = pair[1];
    options.err = ChildStream::null;
    ChildProcess peer;
    bool started = peer.start(options);
    close(pair[1]);
    if (!started) {
        close(pair[0]);
        return -1;
    }
    bool exited = false;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    char buf[4096];
    while (!exited && Clock::now() < deadline) {
        pollfd fds[2] = {{line, POLLIN, 0}, {pair[0], POLLIN, 0}};
        if (poll(fds, 2, 20) > 0) {
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(line, buf, sizeof buf);
                if (n > 0)
                    send(pair[0], buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (fds[1].revents & POLLIN) {
                ssize_t n = read(pair[0], buf, sizeof buf);
                if (n > 0)
                    write_all(line, std::string(buf, static_cast<size_t>(n)));
            }
        }
        exited = !peer.running();
    }
    int status = peer.wait(0);
    // What it wrote last goes out too.
    for (;;) {
        pollfd p{pair[0], POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        ssize_t n = read(pair[0], buf, sizeof buf);
        if (n <= 0)
            break;
        write_all(line, std::string(buf, static_cast<size_t>(n)));
    }
    close(pair[0]);
    return exited ? status : -1;
}

TEST_F(Vmodem, DemoBoardShowsItsScreenSendsAndReceivesFiles)
{
    std::filesystem::create_directory(dir.file("up"));
    std::filesystem::create_directory(dir.file("down"));
    setenv("KESTROVA_DEMO_UPLOADS", dir.file("up").c_str(), 1);
    start({"--phonebook", std::string(DEMO_DIR) + "/phonebook"});
    unsetenv("KESTROVA_DEMO_UPLOADS");
    quick();
    auto until = [&](const std::string &text, int timeout_ms = 10000) {
        return read_until(line, [&](const std::string &g) { return g.find(text) != std::string::npos; }, timeout_ms);
    };
    // The board's lrzsz can still stall for its time-outs at the end of a transfer (its sz
    // flushes the "OO" away on its own pseudo-terminal), and a key sent before it ends
    // would go to it: wait.
    auto back_to_menu = [&] {
        std::string seen = until("Press a key", 60000);
        EXPECT_TRUE(write_all(line, " "));
        return seen + until("Your choice: ");
    };
    EXPECT_EQ(command("ATDT5551001"), "\r\nBUSY\r\n");
    EXPECT_EQ(command("ATDT5551000"), "\r\nCONNECT 115200\r\n");
    std::string welcome = until("Your choice: ");
    EXPECT_NE(welcome.find("\x1b[1;33;44m\x1b[4;20HK E S T R O V A    D E M O    B O A R D"), std::string::npos) << welcome;
    EXPECT_NE(welcome.find("\xc9\xcd\xcd"), std::string::npos);   // the frame, in CP437
    EXPECT_NE(welcome.find("[D]"), std::string::npos);

    // Download: the second file of the area is PATTERN.BIN.
    ASSERT_TRUE(write_all(line, "d"));
    EXPECT_NE(until("File number").find("PATTERN.BIN"), std::string::npos);
    ASSERT_TRUE(write_all(line, "2\r"));
    until("five times cancels.\r\n");
    EXPECT_EQ(run_peer(line, {"rz", "-q", "-b"}, dir.file("down")), 0);
    EXPECT_EQ(read_file(dir.file("down/PATTERN.BIN")), read_file(std::string(DEMO_DIR) + "/files/PATTERN.BIN"));
    EXPECT_NE(back_to_menu().find("Your choice: "), std::string::npos);

    // Upload.
    std::string upload;
    for (int i = 0; i < 5000; ++i)
        upload.push_back(static_cast<char>((i * 131 + i / 7) & 0xff));
    write_file(dir.file("MINE.BIN"), upload);
    ASSERT_TRUE(write_all(line, "u"));
    until("five times cancels.\r\n");
    EXPECT_EQ(run_peer(line, {"sz", "-q", "-b", "MINE.BIN"}, dir.path()), 0);
    EXPECT_NE(back_to_menu().find("Your choice: "), std::string::npos);
    EXPECT_EQ(read_file(dir.file("up/MINE.BIN")), upload);

    // Goodbye hangs up.
    ASSERT_TRUE(write_all(line, "g"));
    std::string bye = until("NO CARRIER\r\n");
    EXPECT_NE(bye.find("Goodbye!"), std::string::npos) << bye;
    EXPECT_EQ(command("AT"), "\r\nOK\r\n");
}

TEST_F(Vmodem, LinkPrintedPathAndCleanStop)
{
    std::string link = dir.file("modem");
    start({"--link", link});
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.device());
    EXPECT_EQ(command("AT"), "AT\r\r\nOK\r\n");
    close(line);
    line = -1;
    EXPECT_EQ(modem.stop(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    std::string log = read_file(dir.file("vmodem.log"));
    EXPECT_NE(log.find("command AT"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST_F(Vmodem, BadOptionsAreRefused)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--noise", "2"}, {"--speed", "x"}, {"--bogus"}, {"--noise-kinds", "flip,zap"}, {"--buffer", "0"}, {"--buffer", "64k"}, {"--phonebook", dir.file("none")}, {"--log"}}) {
        VmodemProcess bad;
        EXPECT_FALSE(bad.start(VMODEM_BINARY, args)) << args[0];
    }
}

}  // namespace
