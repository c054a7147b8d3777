// The Kermit engines against C-Kermit: kermit runs in remote mode on a pseudo-terminal of
// its own, and a relay joins that one to the pseudo-terminal COM1 is opened on (a linked
// pair), so the relay can damage bytes on the way.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/helpers.h"
#include "child_process.h"
#include "config/settings.h"
#include "platform/file_times.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/kermit_attributes.h"
#include "transfer_fixture.h"

namespace {

void make_raw(int fd)
{
    struct termios raw {};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
}

class KermitPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        transfer_test_setup();
        down = dir.file("down");
        transfer_test_download_to(down);
        settings.keepabort = 0;
        settings.krecover = 0;
        peer_dir = dir.file("peer");
        std::filesystem::create_directory(peer_dir);
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        setenv("KESTROVA_COM1", ttyname(slave), 1);
        ASSERT_EQ(port_open(1), 1) << port_error_text();
        close(slave);
        make_raw(master);
    }
    void TearDown() override
    {
        stop_relay();
        peer.wait(3000);
        port_reset();
        if (master >= 0)
            close(master);
        master = -1;
        unsetenv("KESTROVA_COM1");
    }
    // kermit with the commands (a comma-separated list as -C takes it), then "exit".
    void start(const std::string &commands)
    {
        ChildOptions options;
        options.argv = {"kermit", "-Y", "-B", "-C", commands + ", exit"};
        options.cwd = peer_dir;
        options.on_terminal = true;
        options.close_others = true;
        options.env = {"HOME=" + peer_dir};
        ASSERT_TRUE(peer.start(options));
        stop = false;
        relay = std::thread([this] { run_relay(); });
    }
    void stop_relay()
    {
        stop = true;
        if (relay.joinable())
            relay.join();
    }
    // Bytes between the two sides; one bit flipped in every flip_every-th byte toward
    // Kestrova when it is above 0.
    void run_relay()
    {
        int far = peer.terminal();
        char buffer[65536];
        long toward_us = 0;
        while (!stop) {
            struct pollfd fds[2] = {{master, POLLIN, 0}, {far, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                ssize_t n = read(far, buffer, sizeof buffer);
                if (n > 0) {
                    for (ssize_t i = 0; i < n; ++i)
                        if (flip_every > 0 && ++toward_us % flip_every == 0)
                            buffer[i] = static_cast<char>(buffer[i] ^ 0x10);
                    write_all(master, buffer, n);
                }
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                    write_all(far, buffer, n);
            }
        }
    }
    static void write_all(int fd, const char *p, ssize_t n)
    {
        while (n > 0) {
            ssize_t w = write(fd, p, static_cast<size_t>(n));
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                return;
            }
            p += w;
            n -= w;
        }
    }
    int receive()
    {
        transfer_open(&session, "test", 0, view != nullptr ? view : test_window());
        int ok = kermit_receive(&session, transfer_port_line());
        transfer_close(&session, ok);
        return ok;
    }
    int send(const std::vector<std::string> &files)
    {
        std::vector<const char *> paths;
        for (const std::string &f : files)
            paths.push_back(f.c_str());
        transfer_open(&session, "test", 1, view != nullptr ? view : test_window());
        int ok = kermit_send(&session, transfer_port_line(), paths.data(), static_cast<int>(paths.size()));
        transfer_close(&session, ok);
        return ok;
    }

    TempDir dir;
    std::string down;
    std::string peer_dir;
    TransferSession session {};
    const TransferView *view = nullptr;
    int master = -1;
    ChildProcess peer;
    std::thread relay;
    std::atomic<bool> stop {false};
    long flip_every = 0;
};

// The far side's settings, each way: the defaults (long packets and windows), 8th-bit
// prefixing forced by parity, short packets without windows, and each block check.
struct FarSetup {
    const char *name;
    const char *settings;
};
const FarSetup kSetups[] = {
    {"defaults", "set file type binary"},
    {"parity even: 8th-bit prefixing", "set file type binary, set parity even"},
    {"short packets, no window, check 1",
     "set file type binary, set send packet-length 90, set receive packet-length 90, set window 1, set block-check 1"},
    {"long packets, window 31, check 2",
     "set file type binary, set receive packet-length 9024, set send packet-length 9024, set window 31, set block-check 2"},
    {"no repeat counts, check 3", "set file type binary, set repeat counts off, set block-check 3"},
};

// Data with long runs (the repeat prefix), every byte value and the prefix characters.
std::string kermit_payload(size_t n, unsigned seed)
{
    std::string s = random_bytes(n, seed);
    for (size_t i = 0; i + 300 < n; i += 4096)
        s.replace(i, 300, 300, static_cast<char>(i & 0xFF));
    for (size_t b = 0; b < 256 && n / 2 + b < n; ++b)
        s[n / 2 + b] = static_cast<char>(b);
    return s;
}

TEST_F(KermitPeer, DownloadsFromCKermitByteForByteInEverySetup)
{
    std::string data = kermit_payload(300000, 1);
    write_file(peer_dir + "/data.bin", data);
    for (const FarSetup &setup : kSetups) {
        SCOPED_TRACE(setup.name);
        std::filesystem::remove(down + "/data.bin");
        start(std::string(setup.settings) + ", send data.bin");
        int ok = receive();
        EXPECT_EQ(ok, 1) << session.status_text;
        EXPECT_EQ(peer.wait(10000), 0);
        stop_relay();
        std::string got = read_file(down + "/data.bin");
        EXPECT_TRUE(got == data) << "got " << got.size() << " of " << data.size() << " bytes, first difference at "
                                 << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), data.begin(), data.end()).first);
    }
}

TEST_F(KermitPeer, UploadsToCKermitByteForByteInEverySetup)
{
    std::string data = kermit_payload(300000, 2);
    std::string path = dir.file("up.bin");
    write_file(path, data);
    for (const FarSetup &setup : kSetups) {
        SCOPED_TRACE(setup.name);
        std::filesystem::remove(peer_dir + "/up.bin");
        start(std::string(setup.settings) + ", set file collision overwrite, receive");
        int ok = send({path});
        EXPECT_EQ(ok, 1) << session.status_text;
        EXPECT_EQ(peer.wait(10000), 0);
        stop_relay();
        EXPECT_TRUE(read_file(peer_dir + "/up.bin") == data);
    }
}

}  // namespace
