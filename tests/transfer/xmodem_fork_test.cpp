// The streaming Xmodem family against itself: the other engine in a forked child, on the
// master side of a pseudo-terminal whose terminal side is COM1.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "child_process.h"
#include "config/settings.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/xmodem.h"
#include "transfer_fixture.h"

namespace {

// The far side of a pseudo-terminal for the engine in a forked child: the child has no
// port of its own, so its line is the master descriptor.
int child_fd = -1;
std::string child_in;

int child_write(const unsigned char *d, int n)
{
    for (int done = 0; done < n;) {
        ssize_t w = write(child_fd, d + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
        } else {
            struct pollfd p {child_fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                return done;
        }
    }
    return n;
}
void child_fill(int timeout_ms)
{
    struct pollfd p {child_fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return;
    char buf[4096];
    ssize_t n = read(child_fd, buf, sizeof buf);
    if (n > 0)
        child_in.append(buf, static_cast<size_t>(n));
}
int child_get_byte(int timeout_ms)
{
    if (child_in.empty())
        child_fill(timeout_ms);
    if (child_in.empty())
        return -1;
    int c = static_cast<unsigned char>(child_in[0]);
    child_in.erase(0, 1);
    return c;
}
int child_rx_count()
{
    child_fill(0);
    return static_cast<int>(child_in.size());
}
int child_read(unsigned char *dest, int max)
{
    int n = std::min(max, static_cast<int>(child_in.size()));
    memcpy(dest, child_in.data(), static_cast<size_t>(n));
    child_in.erase(0, static_cast<size_t>(n));
    return n;
}
void child_purge()
{
    child_in.clear();
}

class XmodemItself : public ::testing::Test {
protected:
    TempDir dir;
    std::string down;
    TransferSession session {};
    TransferLine line = transfer_port_line();

    void SetUp() override
    {
        transfer_test_setup();
        down = dir.file("down");
        transfer_test_download_to(down);
        settings.keepabort = 0;
    }
    // The child sends (or receives) with child_protocol; this process does the other side.
    bool run_child(ChildProcess &child, int master, bool child_sends, int protocol,
                   const std::vector<std::string> &paths, const std::string &child_down)
    {
        ChildOptions options;
        options.body = [&] {
            child_fd = master;
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            const TransferLine child_line = {child_write, child_get_byte, child_read, child_rx_count, child_purge, nullptr, 100, nullptr, nullptr, nullptr};
            copy_bounded(settings.downdir, child_down.c_str(), sizeof settings.downdir);
            TransferSession s {};
            int ok;
            if (child_sends) {
                std::vector<const char *> p;
                for (const std::string &x : paths)
                    p.push_back(x.c_str());
                ok = xmodem_send(&s, child_line, protocol, p.data(), static_cast<int>(p.size()));
            } else {
                ok = xmodem_receive(&s, child_line, protocol, "child.bin");
            }
            // Let the last answer reach the other side before the line goes away.
            usleep(200000);
            return ok ? 0 : 1;
        };
        return child.start(options);
    }
};

TEST_F(XmodemItself, StreamingBothWays)
{
    std::string src = dir.file("src");
    std::filesystem::create_directory(src);
    std::string child_down = dir.file("child");
    std::filesystem::create_directory(child_down);
    std::string a = xmodem_payload(40000, 13), b = random_bytes(1500, 14), e;
    write_file(src + "/a.bin", a);
    write_file(src + "/b.bin", b);
    write_file(src + "/e", e);
    struct Case {
        int protocol;
        bool child_sends;
    } cases[] = {{3, true}, {3, false}, {5, true}, {5, false}};
    for (const Case &c : cases) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios t {};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        setenv("KESTROVA_COM1", ttyname(slave), 1);
        std::vector<std::string> files = c.protocol == 5 ? std::vector<std::string>{src + "/a.bin", src + "/b.bin", src + "/e"}
                                                          : std::vector<std::string>{src + "/a.bin"};
        std::filesystem::remove_all(child_down);
        std::filesystem::create_directory(child_down);
        std::filesystem::remove_all(down);
        std::filesystem::create_directory(down);
        ChildProcess child;
        ASSERT_TRUE(run_child(child, master, c.child_sends, c.protocol, files, child_down));
        ASSERT_EQ(port_open(1), 1);
        close(slave);
        line = transfer_port_line();
        transfer_open(&session, "test", c.child_sends ? 0 : 1, test_window());
        int ok;
        if (c.child_sends) {
            ok = xmodem_receive(&session, line, c.protocol, "parent.bin");
        } else {
            std::vector<const char *> p;
            for (const std::string &x : files)
                p.push_back(x.c_str());
            ok = xmodem_send(&session, line, c.protocol, p.data(), static_cast<int>(p.size()));
        }
        transfer_close(&session, ok);
        int status = child.wait();
        port_close();
        close(master);
        EXPECT_EQ(ok, 1) << c.protocol << c.child_sends << ": " << session.status_text;
        EXPECT_EQ(status, 0) << c.protocol << c.child_sends;
        std::string got_dir = c.child_sends ? down : child_down;
        if (c.protocol == 3) {
            EXPECT_TRUE(read_file(got_dir + (c.child_sends ? "/parent.bin" : "/child.bin")) == a);
        } else {
            EXPECT_TRUE(read_file(got_dir + "/a.bin") == a);
            EXPECT_TRUE(read_file(got_dir + "/b.bin") == b);
            EXPECT_TRUE(path_exists(got_dir + "/e"));
            EXPECT_EQ(read_file(got_dir + "/e"), "");
        }
    }
}

}  // namespace
