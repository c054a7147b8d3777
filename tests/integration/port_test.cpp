// The port over pseudo-terminal pairs: the port opens the terminal side as COM7 through
// KESTROVA_COM7, the test drives the other side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_trace.h"
#include "far_side.h"
#include "platform/serial.h"
#include "port/port_io.h"
#include "port/receive_ring.h"
#include "port/serial_port.h"
#include "child_process.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits are measured in whole milliseconds of the program's tick count, so a wait can
// end up to 1 ms before this clock says the time-out has passed.
constexpr long kTickSlack = 1;

long elapsed_ms(Clock::time_point since)
{
    // Rounds down: 299.9 ms counts as 299.
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::vector<unsigned char> random_bytes(size_t n, unsigned seed)
{
    std::vector<unsigned char> bytes(n);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    for (auto &b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Writes like a peer under flow control: never more than 64 KiB ahead of the reader,
// so the ring (which drops what finds it full) is not the thing under test.
void paced_write(int fd, const std::vector<unsigned char> &bytes, const std::atomic<size_t> &taken)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // The lead is checked before a chunk is written, so at exactly 65536 one more chunk still
        // goes out and the lead can reach 65536 + 4096 = 69632. The subtraction can't wrap,
        // because the reader can't have taken more than was written.
        if (done - taken.load() > (64u << 10)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        size_t n = std::min<size_t>(4096, bytes.size() - done);
        ssize_t put = write(fd, bytes.data() + done, n);
        if (put < 0 && errno == EINTR)
            continue;
        // Gives up without a failure of its own; the caller notices through the number of bytes
        // received.
        if (put <= 0)
            return;
        done += static_cast<size_t>(put);
    }
}

// Gives each test its own pseudo-terminal pair. The test drives far, while the port opens the
// terminal side by name with a descriptor of its own. The test keeps near open as well, so the far
// side sees no hang-up while the port is closed, and unread input can be counted there.
class PtyPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_reset();
        ASSERT_EQ(openpty(&far, &near, name, nullptr, nullptr), 0);
        setenv("KESTROVA_COM7", name, 1);
    }
    void TearDown() override
    {
        // The port goes first, so its reader is not left on a line whose ends are being closed.
        port_reset();
        unsetenv("KESTROVA_COM7");
        // A test that hangs up the far side itself sets far to -1, which prevents a second close
        // of a number that may already be reused.
        if (far >= 0)
            close(far);
        close(near);
    }

    void far_write(const unsigned char *data, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            ssize_t put = write(far, data + done, n - done);
            if (put < 0 && errno == EINTR)
                continue;
            // A failed ASSERT only leaves this helper; the test that called it runs on.
            ASSERT_GT(put, 0) << strerror(errno);
            done += static_cast<size_t>(put);
        }
    }
    void far_write(const std::string &text)
    {
        far_write(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    }

    // Up to n bytes from the far side; stops early when nothing comes for 5 s.
    std::vector<unsigned char> far_read(size_t n)
    {
        std::vector<unsigned char> got;
        unsigned char chunk[65536];
        while (got.size() < n) {
            struct pollfd one {far, POLLIN, 0};
            // The 5 s start anew for each chunk, so a long transfer may take longer in total as
            // long as bytes keep coming.
            if (poll(&one, 1, 5000) <= 0)
                break;
            // Asks for no more than is still missing, so later bytes stay queued for the next
            // call.
            ssize_t r = read(far, chunk, std::min(sizeof chunk, n - got.size()));
            if (r <= 0)
                break;
            got.insert(got.end(), chunk, chunk + r);
        }
        return got;
    }

    // Waits until the ring holds n bytes and the terminal side has nothing left unread.
    bool ring_settles_at(int n)
    {
        auto start = Clock::now();
        while (elapsed_ms(start) < 10000) {
            int unread = 0;
            // Counts the bytes waiting on the terminal side that the port's reader has not
            // fetched.
            ioctl(near, FIONREAD, &unread);
            if (port_rx_count() == n && unread == 0) {
                // Both conditions can hold for a moment while the reader has fetched a chunk but
                // not yet stored it. The second look after 20 ms catches a count that was still
                // moving.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (port_rx_count() == n)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    struct termios far_settings()
    {
        struct termios t {};
        // On Linux the far side of a pair reports the settings of the terminal side, so this shows
        // what the port applied.
        EXPECT_EQ(tcgetattr(far, &t), 0);
        return t;
    }

    int far = -1;
    int near = -1;
    char name[128] = {};
};

}  // namespace

// The variable wins when it is set; otherwise COMn maps to ttyS(n - 1), so COM3 gives ttyS2 and
// COM12 gives ttyS11. Unsetting the variable brings the default back, which shows that the lookup
// is made on each call.
TEST(PortPath, EnvironmentVariableElseTtyS)
{
    char path[256];
    unsetenv("KESTROVA_COM3");
    port_device_path(3, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS2");
    setenv("KESTROVA_COM12", "/dev/ttyUSB0", 1);
    port_device_path(12, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyUSB0");
    unsetenv("KESTROVA_COM12");
    port_device_path(12, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS11");
}

TEST(PortOpen, ErrorTexts)
{
    TempDir dir;
    write_file(dir.file("plain"), "not a terminal");
    // A null device stands for the plain file, whose path is known only once the scratch folder
    // exists.
    struct Case {
        const char *device;
        const char *text;
    } cases[] = {
        {"/nonexistent/ttyX", "COM7 does not exist on this computer"},
        {nullptr, "cannot open COM7 (error 25)"},       // a plain file: ENOTTY
    };
    port_reset();
    for (const Case &c : cases) {
        std::string device = c.device ? c.device : dir.file("plain");
        setenv("KESTROVA_COM7", device.c_str(), 1);
        EXPECT_EQ(port_open(7), 0) << device;
        EXPECT_STREQ(port_error_text(), c.text) << device;
        EXPECT_EQ(port_is_open(), 0);
        // A failed open must not leave the requested number behind as if the port were in use.
        EXPECT_EQ(port_number(), 0);
    }
    unsetenv("KESTROVA_COM7");
}

// Runs port_open(7) in a child process as an ordinary user and returns its error text
// ("" after a successful open). Only root can switch users, so others get nullopt.
// No port may be open here: the child must not inherit a reader thread it cannot join.
std::optional<std::string> open_as_other_user()
{
    if (geteuid() != 0)
        return std::nullopt;
    int result[2];
    if (pipe(result) != 0)
        return std::nullopt;
    ChildOptions options;
    options.body = [&result] {
        // The child only writes, so it drops its copy of the reading end.
        close(result[0]);
        const char *text = "cannot drop privileges";
        // Order matters: the groups and the group id have to change while the process is still
        // root, since after setuid it may no longer change them. If any step fails, the first text
        // stays and matches none of the expected errors.
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
            text = port_open(7) ? "" : port_error_text();
        // Stops whatever the open started before the child ends.
        port_close();
        ssize_t ignored = write(result[1], text, strlen(text));
        (void)ignored;
        return 0;
    };
    ChildProcess child;
    child.start(options);
    // While the parent held a writing end, the read loop below would not see the end of the pipe.
    close(result[1]);
    std::string text;
    char chunk[256];
    // Reads until the child has closed its end, which is why the wait for the child comes
    // afterwards.
    for (ssize_t n; (n = read(result[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(result[0]);
    child.wait();
    return text;
}

TEST(PortOpen, PermissionRefusalNamesTheDialoutGroup)
{
    TempDir dir;
    std::string device = dir.file("locked");
    write_file(device, "");
    // Mode 0 refuses ordinary users but not root, so a root run has to make the attempt as another
    // user.
    chmod(device.c_str(), 0);
    setenv("KESTROVA_COM7", device.c_str(), 1);
    std::optional<std::string> text;
    if (geteuid() == 0) {
        text = open_as_other_user();
    } else {
        port_open(7);
        text = port_error_text();
    }
    unsetenv("KESTROVA_COM7");
    // An empty optional means that the child could not be tried at all, which counts as a failure
    // here and not as a skip.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "no permission to open COM7: the user must be in the dialout group");
}

// An ordinary user's open of a device that we hold in exclusive mode is refused by the
// kernel itself (root is exempt from exclusive mode, so root relies on the lock).
TEST_F(PtyPort, ExclusiveModeKeepsOtherUsersOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other user";
    // Without this the other user could be refused for lack of permission, and the test would not
    // reach exclusive mode.
    ASSERT_EQ(chmod(name, 0666), 0);
    // Opened below the port layer, because port_open would also start a reader thread, and none
    // may exist when the child is started.
    SerialOpenResult held = serial_open(name);  // what port_open does to the device
    ASSERT_GE(held.fd, 0);
    // An attempt that could not be made becomes "?", which matches neither the refusal here nor
    // the empty text of success below.
    EXPECT_EQ(open_as_other_user().value_or("?"), "COM7 is in use by another program");
    serial_close(held.fd);
    EXPECT_EQ(open_as_other_user().value_or("?"), "");
}

TEST_F(PtyPort, DeviceHeldByAnotherProcessIsInUse)
{
    // Two pipes keep the processes in step: ready reports that the child has the lock, release
    // tells it to finish. Without the first, port_open could run before the lock is taken.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    ChildOptions options;
    options.body = [&] {
        int fd = open(name, O_RDWR | O_NOCTTY);
        // The lock belongs to the child's open descriptor, so it lasts while the child waits on
        // release and goes when the child ends.
        char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            return 2;
        return 0;
    };
    ChildProcess child;
    ASSERT_TRUE(child.start(options));
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(port_open(7), 0);
    EXPECT_STREQ(port_error_text(), "COM7 is in use by another program");
    EXPECT_EQ(port_is_open(), 0);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    // The child has to be gone before the reopening below, as its exit is what frees the lock.
    child.wait();
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);

    // Free again once the other program has gone.
    EXPECT_EQ(port_open(7), 1) << port_error_text();
    EXPECT_STREQ(port_error_text(), "");
}

// Opening another number gives up the current port even if the new one can't be opened: after COM8
// fails, nothing is open, and COM7 does not come back.
TEST_F(PtyPort, OpenFailureClosesThePreviousPort)
{
    ASSERT_EQ(port_open(7), 1);
    setenv("KESTROVA_COM8", "/nonexistent/tty", 1);
    EXPECT_EQ(port_open(8), 0);
    EXPECT_EQ(port_is_open(), 0);
    unsetenv("KESTROVA_COM8");
}

TEST_F(PtyPort, ReopeningTheOpenNumberEmptiesTheRing)
{
    ASSERT_EQ(port_open(7), 1) << port_error_text();
    EXPECT_EQ(port_number(), 7);
    far_write("abc");
    ASSERT_TRUE(ring_settles_at(3));
    // The same number again still counts as a new open, so the three waiting bytes are discarded.
    // The "d" sent afterwards shows that the reader is running on the reopened port.
    ASSERT_EQ(port_open(7), 1) << port_error_text();
    EXPECT_EQ(port_rx_count(), 0);
    EXPECT_EQ(port_get_byte(0), -1);
    far_write("d");
    EXPECT_EQ(port_get_byte(5000), 'd');
}

TEST_F(PtyPort, MebibyteFromTheFarSideViaPortRead)
{
    ASSERT_EQ(port_open(7), 1);
    auto bytes = random_bytes(1u << 20, 11);
    std::atomic<size_t> taken{0};
    // The writing needs its own thread, since it pauses until this one has taken enough bytes.
    std::thread writer([&] { paced_write(far, bytes, taken); });
    std::vector<unsigned char> got;
    unsigned char chunk[8192];
    auto last = Clock::now();
    // The 5 s are counted from the last bytes received, so a slow but steady transfer is not cut
    // off.
    while (got.size() < bytes.size() && elapsed_ms(last) < 5000) {
        int n = port_read(chunk, sizeof chunk);
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            // Publishes the progress on which paced_write decides whether to go on.
            taken = got.size();
            last = Clock::now();
        } else {
            // Sleeps on the ring's event instead of polling port_read in a tight loop; after 100
            // ms at most it looks again.
            struct pollfd ev {port_rx_event(), POLLIN, 0};
            poll(&ev, 1, 100);
        }
    }
    writer.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

// The same load as through port_read, but taken singly, so the waiting and the ring's bookkeeping
// run once per byte. A -1 after 5 s of silence ends the loop, and the size check then reports the
// loss.
TEST_F(PtyPort, MebibyteFromTheFarSideViaGetByte)
{
    ASSERT_EQ(port_open(7), 1);
    auto bytes = random_bytes(1u << 20, 12);
    std::atomic<size_t> taken{0};
    std::thread writer([&] { paced_write(far, bytes, taken); });
    std::vector<unsigned char> got;
    got.reserve(bytes.size());
    while (got.size() < bytes.size()) {
        int b = port_get_byte(5000);
        if (b < 0)
            break;
        got.push_back(static_cast<unsigned char>(b));
        taken = got.size();
    }
    writer.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

TEST_F(PtyPort, MebibyteToTheFarSide)
{
    ASSERT_EQ(port_open(7), 1);
    auto bytes = random_bytes(1u << 20, 13);
    std::vector<unsigned char> got;
    // Reading has to go on during port_write, because a pair's buffers are far smaller than 1 MiB
    // and the write would stall. The vector belongs to the reader until join.
    std::thread reader([&] { got = far_read(bytes.size()); });
    EXPECT_EQ(port_write(bytes.data(), static_cast<int>(bytes.size())), 1 << 20);
    reader.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

TEST_F(PtyPort, SendByteAndString)
{
    ASSERT_EQ(port_open(7), 1);
    EXPECT_EQ(port_send_string("ATZ\r"), 4);
    // 0x1FF & 0xFF = 0xFF, and the result 1 counts the byte sent, not its value.
    EXPECT_EQ(port_send_byte(0x1FF), 1);  // only the low byte goes out
    EXPECT_EQ(port_send_string(""), 0);
    unsigned char nothing = 0;
    EXPECT_EQ(port_write(&nothing, 0), 0);
    EXPECT_EQ(port_write(&nothing, -5), 0);
    // Four bytes of "ATZ\r" and the single 0xFF make five.
    auto got = far_read(5);
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string("ATZ\r\xFF"));
    struct pollfd one {far, POLLIN, 0};
    // The expected bytes have been read, so anything that still shows up within 100 ms would come
    // from the empty or negative-length writes.
    EXPECT_EQ(poll(&one, 1, 100), 0) << "the empty writes sent something";
}

TEST_F(PtyPort, GetByteWaitsForItsTimeOutAndWakesForAByte)
{
    ASSERT_EQ(port_open(7), 1);
    // With an empty ring, a zero or negative time-out yields -1, the same result as a wait that
    // ran out.
    EXPECT_EQ(port_get_byte(0), -1);
    EXPECT_EQ(port_get_byte(-1), -1);

    auto start = Clock::now();
    EXPECT_EQ(port_get_byte(300), -1);
    EXPECT_GE(elapsed_ms(start), 300 - kTickSlack);

    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        far_write("Z");
    });
    start = Clock::now();
    EXPECT_EQ(port_get_byte(20000), 'Z');
    long waited = elapsed_ms(start);
    late.join();
    EXPECT_GE(waited, 150 - kTickSlack);
    // The byte is sent after about 150 ms, so returning far earlier than 20 s shows that its
    // arrival ended the wait.
    EXPECT_LT(waited, 20000) << "it waited out the whole time-out";

    far_write("Q");
    // The byte has to be in the ring first, since a time-out of 0 doesn't wait for the reader.
    ASSERT_TRUE(ring_settles_at(1));
    EXPECT_EQ(port_get_byte(0), 'Q');
}

// Bytes that find the ring full are dropped, so the oldest are kept and the surplus of 20000 is
// lost. The reader goes on fetching meanwhile, which is why this unpaced write can finish.
TEST_F(PtyPort, RingOverflowKeepsTheFirst256KiB)
{
    ASSERT_EQ(port_open(7), 1);
    auto bytes = random_bytes(kReceiveRingSize + 20000, 14);
    far_write(bytes.data(), bytes.size());
    // Settling also requires nothing unread on the terminal side, so the surplus has been fetched
    // and dropped, not just left waiting in the kernel.
    ASSERT_TRUE(ring_settles_at(kReceiveRingSize));
    // Room for 100 bytes more than the ring holds, so the count returned shows the ring's limit
    // and not the buffer's.
    std::vector<unsigned char> got(kReceiveRingSize + 100);
    ASSERT_EQ(port_read(got.data(), static_cast<int>(got.size())), kReceiveRingSize);
    got.resize(kReceiveRingSize);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    // After an overflow and a full read, the ring has to accept new bytes as before.
    far_write("new");
    ASSERT_TRUE(ring_settles_at(3));
    unsigned char three[3];
    ASSERT_EQ(port_read(three, 3), 3);
    EXPECT_EQ(std::string(three, three + 3), "new");
}

TEST_F(PtyPort, PurgeEmptiesTheRingAndClearsTheEvent)
{
    ASSERT_EQ(port_open(7), 1);
    far_write("some bytes");
    ASSERT_TRUE(ring_settles_at(10));
    struct pollfd ev {port_rx_event(), POLLIN, 0};
    // The event stays readable as long as the ring holds bytes; polling doesn't use it up.
    EXPECT_EQ(poll(&ev, 1, 0), 1);
    port_purge();
    EXPECT_EQ(port_rx_count(), 0);
    unsigned char out[16];
    EXPECT_EQ(port_read(out, sizeof out), 0);
    // If the purge left the event set, a wait on it would return at once although there is nothing
    // to read.
    EXPECT_EQ(poll(&ev, 1, 0), 0);
    far_write("x");
    EXPECT_EQ(port_get_byte(5000), 'x');
}

TEST_F(PtyPort, DataStaysReadableAfterClose)
{
    ASSERT_EQ(port_open(7), 1);
    // Noted before the close, because code that waits on this descriptor must be able to go on
    // using it afterwards.
    int event = port_rx_event();
    far_write("kept");
    ASSERT_TRUE(ring_settles_at(4));
    port_close();
    EXPECT_EQ(port_is_open(), 0);
    EXPECT_EQ(port_rx_event(), event);
    struct pollfd ev {event, POLLIN, 0};
    EXPECT_EQ(poll(&ev, 1, 0), 1);
    // The ring outlives the port: one byte is taken here and the other three, "ept", by port_read.
    // The event stays set until the last of them is gone.
    EXPECT_EQ(port_get_byte(0), 'k');
    unsigned char out[8];
    EXPECT_EQ(port_read(out, sizeof out), 3);
    EXPECT_EQ(poll(&ev, 1, 0), 0);
    EXPECT_EQ(port_get_byte(50), -1);
}

// What the key wait does: one poll over the ring's event and the keyboard.
TEST_F(PtyPort, RingEventWakesAPollTogetherWithTheKeyboard)
{
    int keyboard[2];
    ASSERT_EQ(pipe(keyboard), 0);
    ASSERT_EQ(port_open(7), 1);
    // The pipe stands in for the keyboard. Nothing is written to it, so only the ring's entry may
    // report input.
    struct pollfd both[2] = {{port_rx_event(), POLLIN, 0}, {keyboard[0], POLLIN, 0}};
    EXPECT_EQ(poll(both, 2, 0), 0);
    far_write("R");
    ASSERT_EQ(poll(both, 2, 5000), 1);
    EXPECT_TRUE(both[0].revents & POLLIN);
    EXPECT_FALSE(both[1].revents & POLLIN);
    EXPECT_EQ(port_get_byte(0), 'R');
    EXPECT_EQ(poll(both, 2, 0), 0);
    close(keyboard[0]);
    close(keyboard[1]);
}

// The kernel keeps a pseudo-terminal at CS8 without PARENB whatever it is told, so the far
// side sees the parity letter through INPCK, PARODD and CMSPAR, and the data bits not at all.
TEST_F(PtyPort, LineSettingsAsTheFarSideSeesThem)
{
    // Each row gives the settings and what the far side should then show. For "19200 8M1" that is
    // INPCK with both PARODD and CMSPAR; space parity has CMSPAR without PARODD, and even parity
    // has neither. Only capital letters select a parity, and only 2 selects two stop bits.
    struct Case {
        const char *name;
        int baud;
        char parity;
        int data, stop, xonxoff, ctsrts;
        bool checked;          // parity checking on input
        tcflag_t odd_mark;     // PARODD and CMSPAR as set
        bool two_stop;
    } cases[] = {
        {"9600 8N1", 9600, 'N', 8, 1, 0, 0, false, 0, false},
        {"2400 7E1", 2400, 'E', 7, 1, 0, 0, true, 0, false},
        {"1200 7O2", 1200, 'O', 7, 2, 0, 0, true, PARODD, true},
        {"19200 8M1", 19200, 'M', 8, 1, 0, 0, true, PARODD | CMSPAR, false},
        {"38400 8S1", 38400, 'S', 8, 1, 0, 0, true, CMSPAR, false},
        {"lower-case e is no parity", 4800, 'e', 8, 1, 0, 0, false, 0, false},
        {"unknown letter is no parity", 4800, 'X', 6, 1, 0, 0, false, 0, false},
        {"stop bits 3 mean one", 300, 'N', 5, 3, 0, 0, false, 0, false},
        {"speed without a constant", 31250, 'N', 8, 1, 0, 0, false, 0, false},
        {"CTS/RTS", 115200, 'N', 8, 1, 0, 1, false, 0, false},
        {"XON/XOFF", 57600, 'N', 8, 1, 1, 0, false, 0, false},
        {"both flows, 2 stop", 460800, 'O', 8, 2, 1, 1, true, PARODD, true},
    };
    ASSERT_EQ(port_open(7), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets the flow as well, so nothing carries over from the row before.
        port_set_flow(c.xonxoff, c.ctsrts, 0);
        ASSERT_EQ(port_set_line(c.baud, c.parity, c.data, c.stop), 1) << port_error_text();
        struct termios t = far_settings();
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.checked);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.odd_mark);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.ctsrts != 0);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.xonxoff ? tcflag_t(IXON | IXOFF) : 0u);
        // The speed is compared as a number, because a rate such as 31250 has no constant of its
        // own in the terminal flags.
        EXPECT_EQ(far_side_speed(far), c.baud);
        // Raw binary line: no echo, no line editing, no signals, no output processing.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY | PARMRK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        // 0x11 is XON and 0x13 is XOFF, the characters that restart and stop output under software
        // flow control.
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        // Checked in the port's own record, since the pair reports eight data bits whatever was
        // asked for.
        EXPECT_EQ(serial_port.data_bits, c.data);
    }
}

TEST_F(PtyPort, SettingsStoredBeforeOpenApplyAtOpen)
{
    port_set_flow(1, 0, 0);
    // The 0 only says that no device took the settings. They are stored all the same, and the open
    // below applies them.
    EXPECT_EQ(port_set_line(2400, 'O', 7, 2), 0);  // nothing open yet
    ASSERT_EQ(port_open(7), 1);
    EXPECT_STREQ(port_error_text(), "");
    struct termios t = far_settings();
    EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), tcflag_t(PARODD | CSTOPB));
    EXPECT_EQ(t.c_iflag & (IXON | INPCK), tcflag_t(IXON | INPCK));
    EXPECT_EQ(far_side_speed(far), 2400);
}

TEST_F(PtyPort, SuspendingXonXoffAndBack)
{
    ASSERT_EQ(port_open(7), 1);
    port_set_flow(1, 0, 0);
    EXPECT_NE(far_settings().c_iflag & IXON, 0u);
    port_suspend_xonxoff(1);
    EXPECT_EQ(far_settings().c_iflag & (IXON | IXOFF), 0u);
    // Suspending changes the device but not the stored choice, which is how the second call knows
    // that flow control has to come back.
    EXPECT_EQ(serial_port.xonxoff, 1);
    port_suspend_xonxoff(0);
    EXPECT_EQ(far_settings().c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

    // With xonxoff off the device is not touched: a mark left on it survives.
    port_set_flow(0, 0, 0);
    struct termios t = far_settings();
    // ECHO serves as the mark because the port's raw settings clear it: if either call had written
    // them again, the flag would be gone.
    t.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(far, TCSANOW, &t), 0);
    port_suspend_xonxoff(1);
    port_suspend_xonxoff(0);
    EXPECT_NE(far_settings().c_lflag & ECHO, 0u);
}

TEST_F(PtyPort, XoffFromTheFarSideHoldsWritesUntilXon)
{
    ASSERT_EQ(port_open(7), 1);
    port_set_flow(1, 0, 0);
    const unsigned char xoff = 0x13, xon = 0x11;
    far_write(&xoff, 1);
    // Gives the kernel time to act on the XOFF; otherwise the write could slip out before output
    // stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        far_write(&xon, 1);
    });
    auto start = Clock::now();
    EXPECT_EQ(port_send_string("held"), 4);
    long waited = elapsed_ms(start);
    release.join();
    // XON follows about 200 ms after the thread starts, and the clock starts slightly later, so
    // the bound is set at half of that.
    EXPECT_GE(waited, 100) << "the write did not wait for XON";
    auto got = far_read(4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "held");
    // With flow control on, the kernel consumes both characters itself.
    EXPECT_EQ(port_rx_count(), 0) << "flow-control characters reached the ring";

    // Suspended for a transfer, the same characters are data.
    port_suspend_xonxoff(1);
    far_write(&xoff, 1);
    // Now 0x13 arrives as an ordinary byte and doesn't stop output, so "free" goes out with no XON
    // sent.
    EXPECT_EQ(port_get_byte(5000), 0x13);
    EXPECT_EQ(port_send_string("free"), 4);
    got = far_read(4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "free");
}

TEST_F(PtyPort, RefusedSettingsKeepThePortOpenAndThePreviousSettings)
{
    ASSERT_EQ(port_open(7), 1);
    // Sets a state that differs from the refused ones in parity, stop bits and speed.
    ASSERT_EQ(port_set_line(2400, 'O', 7, 2), 1);
    struct Case {
        int baud, data;
        const char *text;
    } cases[] = {
        {9600, 9, "the port does not support 9600 S-9-1 (error 22)"},
        {0, 8, "the port does not support 0 S-8-1 (error 22)"},
        {1200, 4, "the port does not support 1200 S-4-1 (error 22)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(port_set_line(c.baud, 'S', c.data, 1), 0);
        EXPECT_STREQ(port_error_text(), c.text);
        EXPECT_EQ(port_is_open(), 1);
        struct termios t = far_settings();
        // Space parity would set CMSPAR and clear PARODD, and one stop bit would clear CSTOPB.
        // Seeing the old flags therefore shows that no part of a refused setting reached the
        // device.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), tcflag_t(PARODD | CSTOPB));
        EXPECT_EQ(far_side_speed(far), 2400);
    }
    // A refused setting at open leaves the port open with the text.
    port_close();
    ASSERT_EQ(port_open(7), 1);
    // The last refused setting, 1200 S-4-1, is still the stored one, so the open tries it again. A
    // result of 1 can thus come with an error text, and a caller that needs its settings applied
    // has to look at both.
    EXPECT_STREQ(port_error_text(), "the port does not support 1200 S-4-1 (error 22)");
    EXPECT_EQ(port_is_open(), 1);
}

TEST_F(PtyPort, ModemLinesOnAPseudoTerminal)
{
    ASSERT_EQ(port_open(7), 1);
    EXPECT_EQ(port_modem_status(), -1);  // a pseudo-terminal has no status lines
    port_set_dtr(0);
    // The requested state is recorded even though a pseudo-terminal has no such line to switch.
    EXPECT_EQ(serial_port.dtr_state, 0);
    port_set_dtr(1);
    EXPECT_EQ(serial_port.dtr_state, 1);
    port_send_break(10);
    port_drain(100);
    // A break or drain that the device may not support must not cost the open port.
    EXPECT_EQ(port_is_open(), 1);
}

// With no port open, sending reports 0 and the status -1, while the speed and DTR state are still
// stored for a later open. The event descriptor exists as well, so a wait can include it before
// any port is opened.
TEST(PortClosed, PrimitivesAreHarmless)
{
    port_reset();
    unsigned char byte = 'a';
    EXPECT_EQ(port_write(&byte, 1), 0);
    EXPECT_EQ(port_send_byte('a'), 0);
    EXPECT_EQ(port_send_string("ATH\r"), 0);
    EXPECT_EQ(port_modem_status(), -1);
    EXPECT_EQ(port_apply_settings(), 0);
    EXPECT_EQ(port_set_line(1200, 'N', 8, 1), 0);
    EXPECT_EQ(serial_port.baud, 1200);
    port_set_dtr(0);
    EXPECT_EQ(serial_port.dtr_state, 0);
    port_drain(50);
    port_send_break(10);
    port_purge();
    EXPECT_EQ(port_rx_count(), 0);
    EXPECT_GE(port_rx_event(), 0);
    auto start = Clock::now();
    EXPECT_EQ(port_get_byte(100), -1);
    // A closed port doesn't shorten the wait: the full time-out passes before -1 comes back.
    EXPECT_GE(elapsed_ms(start), 100 - kTickSlack);
    port_reset();
}

TEST(PortWrite, TimeOutGrowsWithLengthAndShrinksWithSpeed)
{
    port_reset();
    // The values follow 30000 + n * 20000 / baud, rounded down: 1024 bytes at 2400 give 30000 +
    // 8533 = 38533. A speed of 0 or less counts as 9600, so 9600 bytes give 30000 + 20000 = 50000.
    // In the last row n * 20000 is about 21 billion, more than 32 bits can hold.
    struct Case {
        int baud, n;
        uint32_t ms;
    } cases[] = {
        {2400, 1024, 38533}, {300, 1, 30066}, {0, 9600, 50000}, {-5, 960, 32000},
        {115200, 1 << 20, 212044},
    };
    for (const Case &c : cases) {
        // Written straight into the record, because port_set_line refuses speeds such as 0.
        serial_port.baud = c.baud;
        EXPECT_EQ(port_write_timeout_ms(c.n), c.ms) << c.baud << " " << c.n;
    }
    port_reset();
}

TEST_F(PtyPort, WriteGivesUpAtItsDeadline)
{
    ASSERT_EQ(port_open(7), 1);
    // Nobody reads the far side, so the pair's buffers fill and the write must stop.
    std::vector<unsigned char> lots(4u << 20, 'w');
    auto start = Clock::now();
    // Called below port_write so that the test can set a deadline of 200 ms; the one
    // port_write_timeout_ms works out starts at 30 s. A write that is cut short returns -1, not
    // the part sent.
    EXPECT_EQ(serial_write(serial_port.handle, lots.data(), static_cast<int>(lots.size()), 200), -1);
    EXPECT_GE(elapsed_ms(start), 200 - kTickSlack);
}

// Runs the port with its trace going to a file in a scratch folder, so that tests can count what
// the reader thread did. The variable and the trace reset come before the base SetUp, so tracing
// is in place before a port is opened.
class TracedPort : public PtyPort {
protected:
    void SetUp() override
    {
        setenv("KESTROVA_DEBUG", dir.file("trace.log").c_str(), 1);
        debug_trace_reset();
        PtyPort::SetUp();
    }
    void TearDown() override
    {
        // The port is shut down first, so its reader has stopped before the trace is reset.
        PtyPort::TearDown();
        unsetenv("KESTROVA_DEBUG");
        debug_trace_reset();
    }
    // Counts each place where the prefix occurs, not only at the start of a line, and reads the
    // number right after it: " read 4096" adds 4096 to sum. A prefix with no number behind it
    // counts as a line with the value 0. The caller sets sum and largest to their starting values.
    int count_lines(const std::string &prefix, long *sum = nullptr, long *largest = nullptr)
    {
        std::string text = read_file(dir.file("trace.log"));
        int lines = 0;
        size_t at = 0;
        while ((at = text.find(prefix, at)) != std::string::npos) {
            long n = strtol(text.c_str() + at + prefix.size(), nullptr, 10);
            if (sum)
                *sum += n;
            if (largest && n > *largest)
                *largest = n;
            ++lines;
            at += prefix.size();
        }
        return lines;
    }
    TempDir dir;
};

TEST_F(TracedPort, ReadsAreTracedAndAtMost4096Bytes)
{
    ASSERT_EQ(port_open(7), 1);
    auto bytes = random_bytes(100000, 15);
    far_write(bytes.data(), bytes.size());
    ASSERT_TRUE(ring_settles_at(static_cast<int>(bytes.size())));
    long sum = 0, largest = 0;
    EXPECT_GT(count_lines(" read ", &sum, &largest), 0);
    // The reads must add up to exactly what was sent; at 4096 bytes at most, that takes 25 reads
    // or more.
    EXPECT_EQ(sum, 100000);
    EXPECT_LE(largest, 4096);
}

TEST_F(TracedPort, HungUpFarSideDoesNotMakeTheReaderSpin)
{
    ASSERT_EQ(port_open(7), 1);
    close(far);
    // Tells TearDown that this end is already closed.
    far = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // One failed read per 100 ms pause; a spinning reader would log thousands.
    int failures = count_lines(" ReadFile failed ");
    // A pause of 100 ms gives about six failures in 600 ms. The bounds are wide, so a slow or busy
    // machine doesn't fail the test.
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 30);
    // Closing has to work even while the reader is in its cycle of failed reads and pauses.
    port_close();
    EXPECT_EQ(port_is_open(), 0);
}
