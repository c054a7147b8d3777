// The platform's network calls on their own, against listeners on 127.0.0.1 in this
// process: how a dial ends, and a connection's readiness as the reader's wait sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/net.h"
#include "platform/wait.h"
#include "test_socket.h"

namespace {

struct DialEnd {
    NetDialState state;
    int fd;
    std::string why;
};

DialEnd dial(const char *host, int port)
{
    NetDial *d = net_dial_start(host, port);
    DialEnd end{NetDialState::pending, -1, ""};
    char why[200] = "";
    for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 10000;) {
        end.state = net_dial_poll(d, &end.fd, why, sizeof why);
        if (end.state != NetDialState::pending)
            break;
        platform_sleep_ms(10);
    }
    end.why = why;
    net_dial_end(d);
    return end;
}

// How the socket is waited on: alone (as the SSH call's pump waits on its sockets) or
// together with an event (as the port's reader waits with its stop event).
bool with_event = false;

// Readable within timeout_ms, by the wait the port's reader uses.
bool readable(int fd, int timeout_ms)
{
    static const int never_set = platform_event_create();
    int fds[2] = {fd, never_set};
    unsigned events[2] = {0, 0};
    return platform_wait(fds, events, with_event ? 2 : 1, timeout_ms) > 0 && (events[0] & kWaitReadable) != 0;
}

std::string read_all(int fd, size_t want)
{
    std::string got;
    unsigned char buf[4096];
    for (uint32_t begun = platform_tick_ms(); got.size() < want && platform_tick_ms() - begun < 5000;) {
        if (!readable(fd, 100))
            continue;
        int code = 0;
        int n = net_read(fd, buf, sizeof buf, &code);
        if (n < 0)
            break;
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    return got;
}

TEST(Net, DialsThatCannotConnect)
{
    struct Case {
        const char *name;
        const char *host;
        int port;
        NetDialState state;
        const char *why;
    };
    const Case cases[] = {
        {"nothing listens", "127.0.0.1", tsock_free_port(), NetDialState::refused, "connection refused"},
        {"a name that does not resolve", "no-such-host.invalid", 23, NetDialState::unresolved,
         "cannot find no-such-host.invalid"},
    };
    for (const Case &c : cases) {
        DialEnd end = dial(c.host, c.port);
        EXPECT_EQ(end.state, c.state) << c.name << ": " << end.why;
        EXPECT_EQ(end.fd, -1) << c.name;
        EXPECT_NE(end.why.find(c.why), std::string::npos) << c.name << ": " << end.why;
    }
}

// Both ways over a dialled connection, then the far side's end seen by the wait and the read.
TEST(Net, AConnectionBothWaysAndItsEnd)
{
    with_event = true;
    int port = 0;
    int listener = tsock_listen(1, &port);
    ASSERT_GE(listener, 0);
    DialEnd end = dial("127.0.0.1", port);
    ASSERT_EQ(end.state, NetDialState::connected) << end.why;
    ASSERT_GE(end.fd, 0);
    int server = tsock_accept(listener, 2000);
    ASSERT_GE(server, 0);

    EXPECT_FALSE(readable(end.fd, 50)) << "nothing was sent yet";
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    std::thread sender([&] {
        for (size_t sent = 0; sent < big.size();) {
            int put = tsock_send(server, big.data() + sent, big.size() - sent);
            if (put < 0)
                return;
            if (put == 0)
                platform_sleep_ms(1);
            sent += static_cast<size_t>(put);
        }
    });
    EXPECT_EQ(read_all(end.fd, big.size()), big);
    sender.join();
    // Everything taken: the wait must not report the old data again.
    EXPECT_FALSE(readable(end.fd, 50));

    const unsigned char hello[] = "hello\xff\r\n";
    ASSERT_EQ(net_write(end.fd, hello, 8, 2000), 8);
    char got[16] = {};
    EXPECT_EQ(tsock_recv(server, got, sizeof got, 2000), 8);
    EXPECT_EQ(memcmp(got, hello, 8), 0);

    tsock_close(server);
    ASSERT_TRUE(readable(end.fd, 2000)) << "the far side's end wakes the wait";
    int code = -1;
    unsigned char byte = 0;
    EXPECT_EQ(net_read(end.fd, &byte, 1, &code), -1);
    EXPECT_EQ(code, 0);
    net_close(end.fd);
    tsock_close(listener);
    with_event = false;
}

// The far side sends a lot and closes at once, so its end is known while data still waits:
// every byte comes, then the end, whichever way the socket is waited on.
TEST(Net, DataThenTheEndAtOnce)
{
    for (bool together : {false, true}) {
        with_event = together;
        SCOPED_TRACE(together ? "waited on with an event" : "waited on alone");
        int port = 0;
        int listener = tsock_listen(1, &port);
        ASSERT_GE(listener, 0);
        DialEnd end = dial("127.0.0.1", port);
        ASSERT_EQ(end.state, NetDialState::connected) << end.why;
        int server = tsock_accept(listener, 2000);
        ASSERT_GE(server, 0);
        std::string data(200000, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 13 + 5);
        for (size_t sent = 0; sent < data.size();) {
            int put = tsock_send(server, data.data() + sent, data.size() - sent);
            ASSERT_GE(put, 0);
            if (put == 0)
                platform_sleep_ms(1);
            sent += static_cast<size_t>(put);
        }
        tsock_close(server);
        platform_sleep_ms(100);  // the end is there before the first byte is read
        std::string got;
        unsigned char buf[1024];
        int n = 0;
        for (uint32_t begun = platform_tick_ms(); platform_tick_ms() - begun < 5000;) {
            if (!readable(end.fd, 500))
                continue;
            int code = 0;
            n = net_read(end.fd, buf, sizeof buf, &code);
            if (n < 0)
                break;
            got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
        }
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        EXPECT_EQ(n, -1) << "the end after the data";
        net_close(end.fd);
        tsock_close(listener);
    }
    with_event = false;
}

// A wait that began before the data came is woken by it; a far side that never reads
// makes a write give up at its time-out instead of hanging.
TEST(Net, SocketPairWakesTheWaitAndWritesTimeOut)
{
    for (bool together : {false, true}) {
        with_event = together;
        SCOPED_TRACE(together ? "waited on with an event" : "waited on alone");
        int pair[2] = {-1, -1};
        ASSERT_EQ(net_socket_pair(pair), 1);
        EXPECT_EQ(readable(pair[1], 0), false);
        std::thread later([&] {
            platform_sleep_ms(150);
            const unsigned char x[] = {'x'};
            net_write(pair[0], x, 1, 1000);
        });
        uint32_t begun = platform_tick_ms();
        EXPECT_TRUE(readable(pair[1], 5000));
        EXPECT_GE(platform_tick_ms() - begun, 100u) << "woken before the data came";
        later.join();
        EXPECT_EQ(read_all(pair[1], 1), "x");
        EXPECT_FALSE(readable(pair[1], 0));

        std::string lots(1 << 20, 'y');
        int put = 0;
        for (int i = 0; i < 64 && put >= 0; ++i)
            put = net_write(pair[0], reinterpret_cast<const unsigned char *>(lots.data()),
                            static_cast<int>(lots.size()), 200);
        EXPECT_EQ(put, -1) << "a far side that never reads";
        // Full now: nothing is taken without waiting, and a time-out is the time it says.
        EXPECT_EQ(net_write_some(pair[0], reinterpret_cast<const unsigned char *>(lots.data()), 4096), 0);
        EXPECT_EQ(net_wait_writable(pair[0], 0), 0);
        uint32_t writing = platform_tick_ms();
        EXPECT_EQ(net_write(pair[0], reinterpret_cast<const unsigned char *>(lots.data()), 4096, 300), -1);
        EXPECT_GE(platform_tick_ms() - writing, 300u) << "gave up before its time-out";

        net_close(pair[0]);
        ASSERT_TRUE(readable(pair[1], 2000));
        int code = -1;
        unsigned char buf[65536];
        int n = 0;
        for (uint32_t since = platform_tick_ms(); n >= 0 && platform_tick_ms() - since < 5000;) {
            n = net_read(pair[1], buf, sizeof buf, &code);
            if (n == 0)
                readable(pair[1], 100);
        }
        EXPECT_EQ(n, -1) << "the end comes after the data";
        net_close(pair[1]);
    }
    with_event = false;
}

}  // namespace
