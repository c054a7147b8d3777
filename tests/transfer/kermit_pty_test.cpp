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
#include "pty_port.h"
#include "transfer_fixture.h"

namespace {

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
        master = open_port_on_pty();
        ASSERT_GE(master, 0) << port_error_text();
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
                    pace(n);
                }
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    write_all(far, buffer, n);
                    pace(n);
                }
            }
        }
    }
    void pace(ssize_t n) const
    {
        if (bytes_per_second > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / bytes_per_second));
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
    TransferLine line() const
    {
        TransferLine l = transfer_port_line();
        // A console line faster than a modem's (as a USB adapter's): the longest packets.
        l.bits_per_second = [] { return 460800L; };
        if (network_line)
            l.bits_per_second = [] { return 0L; };
        return l;
    }
    int receive()
    {
        transfer_open(&session, "test", 0, view != nullptr ? view : test_window());
        int ok = kermit_receive(&session, line());
        transfer_close(&session, ok);
        return ok;
    }
    int send(const std::vector<std::string> &files)
    {
        std::vector<const char *> paths;
        for (const std::string &f : files)
            paths.push_back(f.c_str());
        transfer_open(&session, "test", 1, view != nullptr ? view : test_window());
        int ok = kermit_send(&session, line(), paths.data(), static_cast<int>(paths.size()));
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
    long bytes_per_second = 0;  // above 0: the relay keeps to about this pace
    bool network_line = false;  // the line has no speed of its own: streaming is offered
};

// A view that asks to abort once this many bytes of the file have moved, and keeps every
// status the engine showed.
std::vector<std::string> statuses;
int64_t abort_after = -1;
const TransferView *recording_view()
{
    static TransferView view;
    view = *test_window();
    static void (*told)(void *, const TransferSession *) = view.message;
    static const TransferSession *current = nullptr;
    statuses.clear();
    view.message = [](void *context, const TransferSession *s) {
        statuses.push_back(s->status_text);
        told(context, s);
    };
    view.update = [](void *, const TransferSession *s) { current = s; };
    view.abort_requested = [](void *) {
        return abort_after >= 0 && current != nullptr && current->bytes_done >= abort_after ? 1 : 0;
    };
    current = nullptr;
    return &view;
}

bool seen(const std::string &text)
{
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string &s) { return s.find(text) != std::string::npos; });
}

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

TEST_F(KermitPeer, BatchBothWays)
{
    std::vector<std::string> names = {"one.bin", "two.txt", "three.dat"};
    std::vector<std::string> contents = {kermit_payload(70000, 3), std::string(5000, 'x') + "\r\n", ""};
    std::vector<std::string> ours;
    for (size_t i = 0; i < names.size(); ++i) {
        write_file(peer_dir + "/" + names[i], contents[i]);
        ours.push_back(dir.file(names[i]));
        write_file(ours.back(), contents[i]);
    }
    start("set transfer mode manual, set file type binary, msend one.bin two.txt three.dat");
    EXPECT_EQ(receive(), 1) << session.status_text;
    EXPECT_EQ(peer.wait(10000), 0);
    stop_relay();
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(read_file(down + "/" + names[i]) == contents[i]) << names[i];

    std::filesystem::create_directory(peer_dir + "/in");
    start("set file type binary, cd in, receive");
    EXPECT_EQ(send(ours), 1) << session.status_text;
    EXPECT_EQ(peer.wait(10000), 0);
    stop_relay();
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(read_file(peer_dir + "/in/" + names[i]) == contents[i]) << names[i];
}

// On a line with no speed of its own (a network call) both sides stream: no ACK per
// packet, and the files still arrive whole.
TEST_F(KermitPeer, StreamsOnAReliableLineBothWays)
{
    network_line = true;
    std::string data = kermit_payload(400000, 4);
    write_file(peer_dir + "/s.bin", data);
    std::string path = dir.file("up.bin");
    write_file(path, data);
    start("set file type binary, set reliable on, set streaming on, send s.bin");
    EXPECT_EQ(receive(), 1) << session.status_text;
    EXPECT_EQ(peer.wait(10000), 0);
    stop_relay();
    EXPECT_TRUE(read_file(down + "/s.bin") == data);
    start("set file type binary, set reliable on, set streaming on, receive");
    EXPECT_EQ(send({path}), 1) << session.status_text;
    EXPECT_EQ(peer.wait(10000), 0);
    stop_relay();
    EXPECT_TRUE(read_file(peer_dir + "/up.bin") == data);
}

// A partial file of the offered file's date and a shorter length, offered with C-Kermit's
// RESEND: resumed only when krecover allows it; otherwise the data goes to a free name and
// the partial file stays as it was.
TEST_F(KermitPeer, ResumesAPartialFileOnlyWhenAllowed)
{
    std::string data = kermit_payload(200000, 5);
    write_file(peer_dir + "/r.bin", data);
    const int64_t when = 1700000000;
    platform_set_file_mtime((peer_dir + "/r.bin").c_str(), when);
    std::string partial = data.substr(0, 80000);
    for (int allowed = 0; allowed < 2; ++allowed) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        settings.krecover = allowed;
        std::filesystem::remove(down + "/r.bi0");
        write_file(down + "/r.bin", partial);
        platform_set_file_mtime((down + "/r.bin").c_str(), when);
        view = recording_view();
        start("set file type binary, resend r.bin");
        EXPECT_EQ(receive(), 1) << session.status_text;
        EXPECT_EQ(peer.wait(10000), 0);
        stop_relay();
        if (allowed) {
            EXPECT_TRUE(read_file(down + "/r.bin") == data) << read_file(down + "/r.bin").size();
            EXPECT_TRUE(seen("resuming at 80000"));
            EXPECT_EQ(session.resume_offset, 80000);
            EXPECT_FALSE(std::filesystem::exists(down + "/r.bi0"));
        } else {
            EXPECT_TRUE(read_file(down + "/r.bin") == partial);
            EXPECT_TRUE(read_file(down + "/r.bi0") == data);
        }
    }
    // Another date: never resumed, even when allowed.
    settings.krecover = 1;
    std::filesystem::remove(down + "/r.bi0");
    write_file(down + "/r.bin", partial);
    platform_set_file_mtime((down + "/r.bin").c_str(), when - 60);
    start("set file type binary, resend r.bin");
    EXPECT_EQ(receive(), 1) << session.status_text;
    EXPECT_EQ(peer.wait(10000), 0);
    stop_relay();
    EXPECT_TRUE(read_file(down + "/r.bin") == partial);
    EXPECT_TRUE(read_file(down + "/r.bi0") == data);
}

// Esc in the middle, each way: C-Kermit gets the E-packet and ends at once with a failure,
// and the partial download is removed.
TEST_F(KermitPeer, EscSendsAnErrorPacketThatEndsCKermit)
{
    std::string data = kermit_payload(3000000, 6);
    write_file(peer_dir + "/big.bin", data);
    std::string path = dir.file("big.bin");
    write_file(path, data);
    for (int sending = 0; sending < 2; ++sending) {
        SCOPED_TRACE(sending ? "upload" : "download");
        view = recording_view();
        abort_after = 200000;
        bytes_per_second = 2000000;
        start(sending ? "set file type binary, receive" : "set file type binary, send big.bin");
        auto started = std::chrono::steady_clock::now();
        int ok = sending ? send({path}) : receive();
        abort_after = -1;
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(session.aborted);
        EXPECT_STREQ(session.status_text, "Aborted from keyboard");
        EXPECT_NE(peer.wait(5000), 0) << "C-Kermit did not see the E-packet as a failure";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        stop_relay();
    }
    EXPECT_FALSE(std::filesystem::exists(down + "/big.bin"));
}

// C-Kermit cannot write what it receives (a file size limit): its E-packet ends the upload
// with its text on the status line.
TEST_F(KermitPeer, ErrorPacketFromCKermitEndsTheUploadWithItsText)
{
    std::string path = dir.file("big.bin");
    write_file(path, kermit_payload(2000000, 7));
    ChildOptions options;
    options.argv = {"sh", "-c", "ulimit -f 200; trap '' XFSZ; exec kermit -Y -B -C 'set file type binary, receive, exit'"};
    options.cwd = peer_dir;
    options.on_terminal = true;
    options.close_others = true;
    ASSERT_TRUE(peer.start(options));
    stop = false;
    relay = std::thread([this] { run_relay(); });
    view = recording_view();
    EXPECT_EQ(send({path}), 0);
    EXPECT_EQ(std::string(session.status_text).rfind("Remote: ", 0), 0u) << session.status_text;
    peer.wait(5000);
}

// The receiver refuses the file (C-Kermit keeps the one it has): the batch goes on with
// the next file, and the upload reports the refusal.
TEST_F(KermitPeer, FileRefusedByCKermitIsReportedAndTheBatchGoesOn)
{
    std::string first = dir.file("keep.bin");
    std::string second = dir.file("new.bin");
    write_file(first, "ours");
    write_file(second, "second file");
    write_file(peer_dir + "/keep.bin", "theirs");
    start("set file type binary, set file collision discard, receive");
    EXPECT_EQ(send({first, second}), 0);
    EXPECT_NE(std::string(session.status_text).find("refused"), std::string::npos) << session.status_text;
    EXPECT_EQ(peer.wait(10000), 0);
    EXPECT_EQ(read_file(peer_dir + "/keep.bin"), "theirs");
    EXPECT_EQ(read_file(peer_dir + "/new.bin"), "second file");
}

}  // namespace
