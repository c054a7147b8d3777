// The network line through the port's interface against servers on 127.0.0.1 in this
// process: the dial's results, the data the port delivers from a scripted (and hostile)
// telnet server, what the server gets back, and the far side closing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "port/line_health.h"
#include "port/network_line.h"
#include "port/outgoing_queue.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "test_socket.h"

namespace {

// One connection: sends `script` in pieces, keeps what the client sends, then closes.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string script) : script_(std::move(script))
    {
        listener_ = tsock_listen(1, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        quit_ = true;
        thread_.join();
        tsock_close(listener_);
    }
    int port() const { return port_; }
    // Closes the connection once the script is out and the client has gone quiet.
    void hang_up() { hang_up_ = true; }
    std::string received()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }

private:
    void serve()
    {
        int fd = -1;
        while (!quit_ && fd < 0)
            fd = tsock_accept(listener_, 50);
        if (fd < 0)
            return;
        size_t sent = 0;
        std::string buf(65536, '\0');
        while (!quit_) {
            if (sent < script_.size()) {
                size_t n = std::min<size_t>(65536, script_.size() - sent);
                int put = tsock_send(fd, script_.data() + sent, n);
                if (put > 0)
                    sent += static_cast<size_t>(put);
            } else if (hang_up_) {
                break;
            }
            int got = tsock_recv(fd, buf.data(), buf.size(), 5);
            if (got < 0)
                break;
            if (got > 0) {
                std::lock_guard<std::mutex> hold(lock_);
                if (received_.size() < (1u << 20))
                    received_.append(buf.data(), static_cast<size_t>(got));
            }
        }
        tsock_close(fd);
    }

    std::string script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> hang_up_{false};
    std::mutex lock_;
    std::string received_;
};

NetAddress address(LineKind kind, int port, const char *host = "127.0.0.1")
{
    NetAddress a{};
    a.kind = kind;
    snprintf(a.host, sizeof a.host, "%s", host);
    a.port = port;
    return a;
}

NetDialState dial(const NetAddress &a, std::string *why = nullptr)
{
    netline_dial(a);
    char text[160] = "";
    NetDialState state = NetDialState::pending;
    for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 10000;) {
        state = netline_dial_poll(text, sizeof text);
        if (state != NetDialState::pending)
            break;
        platform_sleep_ms(10);
    }
    if (why != nullptr)
        *why = text;
    return state;
}

// Everything the port delivers until `until` has come (or 10 s passed).
std::string read_until(const std::string &until)
{
    std::string got;
    for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 10000;) {
        int byte = port_get_byte(100);
        if (byte >= 0)
            got.push_back(static_cast<char>(byte));
        if (got.size() >= until.size() && got.compare(got.size() - until.size(), until.size(), until) == 0)
            break;
    }
    return got;
}

std::string verb(int v, int option)
{
    return std::string{'\xff', static_cast<char>(v), static_cast<char>(option)};
}

class NetworkLine : public ::testing::Test {
protected:
    void SetUp() override { port_reset(); }
    void TearDown() override { port_reset(); }
};

TEST_F(NetworkLine, DialResults)
{
    std::string why;
    EXPECT_EQ(dial(address(LineKind::tcp, tsock_free_port()), &why), NetDialState::refused) << why;
    EXPECT_EQ(dial(address(LineKind::tcp, 23, "no-such-host.invalid"), &why), NetDialState::unresolved);
    EXPECT_NE(why.find("cannot find no-such-host.invalid"), std::string::npos) << why;
    netline_dial_cancel();
    EXPECT_FALSE(port_is_open());
}

// A listener whose queue is full never answers a connect: the dial stays pending (so the
// dialer keeps counting and reading keys) until it is abandoned.
TEST_F(NetworkLine, AConnectThatHangsIsPendingUntilAbandoned)
{
    int port = 0;
    int listener = tsock_listen(0, &port);
    ASSERT_GE(listener, 0);
    int fillers[4];
    for (int &f : fillers)
        f = tsock_connect_begin(port);
    platform_sleep_ms(100);
    netline_dial(address(LineKind::telnet, port));
    char why[160];
    uint32_t begun = platform_tick_ms();
    while (platform_tick_ms() - begun < 700) {
        ASSERT_EQ(netline_dial_poll(why, sizeof why), NetDialState::pending);
        platform_sleep_ms(20);
    }
    netline_dial_cancel();
    EXPECT_EQ(netline_dial_poll(why, sizeof why), NetDialState::failed);
    EXPECT_FALSE(port_is_open());
    for (int f : fillers)
        tsock_close(f);
    tsock_close(listener);
}

// The hostile cases: none of the junk reaches the data, the answers stay bounded, and
// the call goes on (the marker after it arrives whole).
TEST_F(NetworkLine, HostileTelnetServers)
{
    std::string options_flood;
    for (int i = 0; i < 20000; ++i)
        options_flood += verb(251 + i % 4, (i * 7) % 256);
    std::string same_offer;
    for (int i = 0; i < 20000; ++i)
        same_offer += verb(251, 1) + verb(251, 3);  // WILL ECHO, WILL SGA again and again
    std::string commands;
    for (int i = 0; i < 100000; ++i)
        commands += std::string{'\xff', static_cast<char>(241 + i % 9)};
    std::string huge_sub = std::string{'\xff', '\xfa', 24} + std::string(3 << 20, 'x') + std::string{'\xff', '\xf0'};
    struct Case {
        const char *name;
        std::string junk;
        size_t most_replies;  // bytes the client may send back
    };
    const Case cases[] = {
        {"a flood of option commands", options_flood, options_flood.size()},
        {"the same offers over and over", same_offer, 64},
        {"a flood of commands without options", commands, 64},
        {"a subnegotiation of megabytes", huge_sub, 64},
    };
    for (const Case &c : cases) {
        ScriptedServer server("before|" + c.junk + "|after-the-junk");
        ASSERT_EQ(dial(address(LineKind::telnet, server.port())), NetDialState::connected) << c.name;
        ASSERT_TRUE(port_open_network()) << c.name;
        EXPECT_EQ(port_line_kind(), LineKind::telnet);
        std::string got = read_until("after-the-junk");
        EXPECT_EQ(got, "before||after-the-junk") << c.name;
        EXPECT_EQ(port_modem_status() & 0x80, 0x80) << c.name;
        platform_sleep_ms(100);
        // Our four offers (12 bytes) and the answers.
        EXPECT_LE(server.received().size(), 12 + c.most_replies) << c.name;
        port_close();
    }
}

TEST_F(NetworkLine, AnUnterminatedSubnegotiationThenTheFarSideClosing)
{
    ScriptedServer server("visible" + std::string{'\xff', '\xfa', 31} + std::string(1 << 20, 'q'));
    ASSERT_EQ(dial(address(LineKind::telnet, server.port())), NetDialState::connected);
    ASSERT_TRUE(port_open_network());
    server.hang_up();
    // The far side's close is the carrier's drop; the connection tracking shows it.
    std::string got;
    for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 10000;) {
        int byte = port_get_byte(100);
        if (byte >= 0)
            got.push_back(static_cast<char>(byte));
        else if ((port_modem_status() & 0x80) == 0)
            break;
    }
    EXPECT_EQ(got, "visible");
    EXPECT_EQ(port_modem_status() & 0x80, 0);
    // The call's end is the connection's, never a serial device lost and reopened.
    platform_sleep_ms(250);
    EXPECT_FALSE(line_health_gone());
    EXPECT_EQ(port_check_gone(), 0);
    EXPECT_EQ(port_lost_number(), 0);
    // Writing to the closed call fails quietly, without a signal.
    port_send_string("anyone there?");
    port_end_network();
    EXPECT_EQ(port_line_kind(), LineKind::serial);
}

TEST_F(NetworkLine, WhatWeSendIsEscapedAndTheWindowSizeFollows)
{
    std::string agree = verb(253, 0) + verb(251, 0) + verb(253, 31) + verb(253, 24) +
                        std::string{'\xff', '\xfa', 24, 1, '\xff', '\xf0'} + "ready";
    ScriptedServer server(agree);
    settings.statline = 1;
    session.terminal = emulation_ansi_bbs;
    ASSERT_EQ(dial(address(LineKind::telnet, server.port())), NetDialState::connected);
    ASSERT_TRUE(port_open_network());
    ASSERT_EQ(read_until("ready"), "ready");
    const unsigned char data[] = {'a', 0xFF, '\r', 'b'};
    EXPECT_EQ(port_write(data, 4), 4);
    port_set_window(80, 25);
    port_send_break(250);  // telnet's BRK
    std::string expect_tail = std::string("a\xff\xff\rb") + std::string{'\xff', '\xfa', 31, 0, 80, 0, 25, '\xff', '\xf0'} +
                              std::string{'\xff', '\xf3'};
    for (int i = 0; i < 100 && server.received().find(expect_tail) == std::string::npos; ++i)
        platform_sleep_ms(20);
    std::string got = server.received();
    EXPECT_NE(got.find(expect_tail), std::string::npos) << ::testing::PrintToString(got);
    EXPECT_NE(got.find(std::string{'\xff', '\xfa', 31, 0, 80, 0, 24, '\xff', '\xf0'}), std::string::npos);
    EXPECT_NE(got.find(std::string{'\xff', '\xfa', 24, 0} + "ansi"), std::string::npos);
}

// A far side that never reads: a big write is taken whole and waits in the line, replies
// fill the queue and the rest are dropped without waiting, telnet's own answers too, and
// the next write waits only as long as its caller allows.
TEST_F(NetworkLine, AFarSideThatNeverReadsHoldsNothingUp)
{
    // More than every buffer between the two ends of a loopback connection holds.
    const std::string upload(16 << 20, 'u');
    for (LineKind kind : {LineKind::tcp, LineKind::telnet}) {
        int port = 0;
        int listener = tsock_listen(1, &port);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(dial(address(kind, port)), NetDialState::connected);
        int far = tsock_accept(listener, 5000);
        ASSERT_GE(far, 0);
        ASSERT_TRUE(port_open_network());
        EXPECT_EQ(port_write(reinterpret_cast<const unsigned char *>(upload.data()), static_cast<int>(upload.size())),
                  static_cast<int>(upload.size()));
        long dropped = port_replies_dropped();
        const std::string reply(1000, '\xff');  // doubled by telnet
        for (int i = 0; i < 5; ++i)
            port_queue_reply(reinterpret_cast<const unsigned char *>(reply.data()), static_cast<int>(reply.size()));
        EXPECT_EQ(port_replies_dropped(), dropped + 1);
        EXPECT_EQ(port_replies_pending(), 4000);
        EXPECT_EQ(port_flush_replies(), 0);
        // The far side's questions get answers nobody waits for.
        for (int i = 0; i < 1000; ++i)
            port_set_window(80 + i % 2, 24);
        port_send_break(0);
        int asked = 0;
        const PortWriteWait called_off{[](void *user) { return ++*static_cast<int *>(user) >= 3 ? 1 : 0; }, &asked};
        const unsigned char key = 'x';
        EXPECT_EQ(port_write_wait(&key, 1, called_off), -1);
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(port_modem_status() & 0x80, 0x80);
        port_close();
        tsock_close(far);
        tsock_close(listener);
    }
}

// Not an SSH server at all: a clear failure, and the port is never the call's.
TEST_F(NetworkLine, AnSshCallToSomethingElseFails)
{
    const std::string answers[] = {
        "220 mail.example.org ESMTP ready\r\n",
        std::string(200000, '\xff'),
        "SSH-2.0-fake\r\n" + std::string(70000, 'x'),
    };
    for (const std::string &answer : answers) {
        ScriptedServer server(answer);
        server.hang_up();
        std::string why;
        EXPECT_EQ(dial(address(LineKind::ssh, server.port()), &why), NetDialState::failed);
        EXPECT_NE(why.find("SSH"), std::string::npos) << why;
        EXPECT_FALSE(port_is_open());
    }
}

TEST_F(NetworkLine, RawTcpPassesEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    ScriptedServer server(all + "end");
    ASSERT_EQ(dial(address(LineKind::tcp, server.port())), NetDialState::connected);
    ASSERT_TRUE(port_open_network());
    EXPECT_EQ(read_until("end"), all + "end");
    const unsigned char data[] = {0xFF, '\r', 0};
    EXPECT_EQ(port_write(data, 3), 3);
    for (int i = 0; i < 100 && server.received().size() < 3; ++i)
        platform_sleep_ms(20);
    EXPECT_EQ(server.received(), std::string("\xff\r\0", 3));
}

}  // namespace
