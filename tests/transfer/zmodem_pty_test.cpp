// lrzsz straight on a pseudo-terminal, no relay in between, for what only a direct line
// shows: the port holding back a sender at full speed, and a far end closed mid-transfer.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/helpers.h"
#include "child_process.h"
#include "config/settings.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/zmodem.h"
#include "pty_port.h"
#include "transfer_fixture.h"

namespace {

// lrzsz straight on the pseudo-terminal's far side, no relay in between: sz writes as fast
// as the pair takes it, and the port must hold it back rather than drop what the ring
// cannot hold.
class LrzszOnTheLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        transfer_test_setup();
        down = dir.file("down");
        transfer_test_download_to(down);
        settings.zrecover = 1;
        settings.keepabort = 0;
        peer_dir = dir.file("peer");
        std::filesystem::create_directory(peer_dir);
        master = open_port_on_pty();
        ASSERT_GE(master, 0) << port_error_text();
    }
    void TearDown() override
    {
        port_reset();
        if (master >= 0)
            close(master);
        unsetenv("KESTROVA_COM1");
    }
    void start(const std::vector<std::string> &argv)
    {
        ChildOptions options;
        options.argv = argv;
        options.cwd = peer_dir;
        options.stdio_fd = master;
        options.err_file = peer_dir + "/.errors";
        options.close_others = true;
        ASSERT_TRUE(peer.start(options));
    }
    // The far side goes away for good once count bytes of the file have moved: the peer
    // killed and the pair's far end closed, as a pulled adapter leaves the line.
    void close_far_side_after(int64_t count)
    {
        killer = std::thread([this, count] {
            auto start = std::chrono::steady_clock::now();
            while (session.bytes_done < count && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            kill(peer.pid(), SIGKILL);
            close(master);
            master = -1;
            closed_at = std::chrono::steady_clock::now();
        });
    }
    long ms_since_close()
    {
        killer.join();
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - closed_at)
                                     .count());
    }
    TempDir dir;
    std::string down;
    TransferSession session {};
    std::string peer_dir;
    int master = -1;
    ChildProcess peer;
    std::thread killer;
    std::chrono::steady_clock::time_point closed_at;
};

// The receiving side stalls now and then (a slow disk, a slow terminal to draw on) while sz
// goes on at full speed: each stall outlasts what the ring holds many times over.
TEST_F(LrzszOnTheLine, LargeDownloadFromSzAtFullSpeedComparesEqual)
{
    std::string big = random_bytes(48u << 20, 21);
    write_file(peer_dir + "/large.bin", big);
    start({"sz", "-q", "large.bin"});
    static TransferView stalling;
    stalling = *test_window();
    static void (*drawn)(void *, const TransferSession *) = stalling.update;
    static void (*told)(void *, const TransferSession *) = stalling.message;
    static std::vector<std::string> errors;
    errors.clear();
    stalling.update = [](void *context, const TransferSession *s) {
        drawn(context, s);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    // "<position>: <what went wrong>" is how the receiver reports a damaged or lost stretch.
    stalling.message = [](void *context, const TransferSession *s) {
        if (isdigit(static_cast<unsigned char>(s->status_text[0])))
            errors.push_back(s->status_text);
        told(context, s);
    };
    transfer_open(&session, "test", 0, &stalling);
    int ok = zmodem_receive(&session, transfer_port_line());
    transfer_close(&session, ok);
    ASSERT_EQ(ok, 1) << session.status_text;
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors on a clean line, the first: " << errors.front();
    EXPECT_EQ(peer.wait(10000), 0);
    EXPECT_TRUE(read_file(down + "/large.bin") == big);
}

// The far side closed in the middle of a transfer, each way: the engine fails at once with
// "Connection lost" instead of waiting out its time-outs (ten seconds and more each).
TEST_F(LrzszOnTheLine, FarSideClosedMidTransferFailsAtOnceWithConnectionLost)
{
    std::string data = random_bytes(8u << 20, 22);
    write_file(peer_dir + "/gone.bin", data);
    write_file(dir.file("up.bin"), data);
    struct Case {
        const char *name;
        bool sending;
    } cases[] = {{"download", false}, {"upload", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (master < 0) {
            TearDown();
            SetUp();
        }
        std::filesystem::remove(down + "/gone.bin");
        start(c.sending ? std::vector<std::string>{"rz", "-q", "-y"} : std::vector<std::string>{"sz", "-q", "gone.bin"});
        transfer_open(&session, "test", c.sending ? 1 : 0, test_window());
        close_far_side_after(1 << 20);
        int ok;
        if (c.sending) {
            std::string path = dir.file("up.bin");
            const char *paths[] = {path.c_str()};
            ok = zmodem_send(&session, transfer_port_line(), paths, 1);
        } else {
            ok = zmodem_receive(&session, transfer_port_line());
        }
        transfer_close(&session, ok);
        long took = ms_since_close();
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(session.status_text, "Connection lost");
        EXPECT_LT(took, 2000) << "it waited for its time-outs";
        peer.wait(1000);
    }
}

}  // namespace
