// The port over pseudo-terminal pairs: the port opens the terminal side as COM7 through
// KESTROVA_COM7, the test drives the other side.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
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
#include <functional>
#include <csignal>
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
#include "base/helpers.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "platform/serial.h"
#include "platform/signals.h"
#include "port/line_health.h"
#include "port/network_line.h"
#include "port/outgoing_queue.h"
#include "port/port_io.h"
#include "port/receive_ring.h"
#include "port/serial_port.h"
#include "child_process.h"
#include "temp_dir.h"
#include "test_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits are measured in whole milliseconds of the program's tick count, so a wait can
// end up to 1 ms before this clock says the time-out has passed.
constexpr long kTickSlack = 1;

long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::vector<unsigned char> random_bytes(size_t n, unsigned seed)
{
    std::vector<unsigned char> bytes(n);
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
        if (done - taken.load() > (64u << 10)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        size_t n = std::min<size_t>(4096, bytes.size() - done);
        ssize_t put = write(fd, bytes.data() + done, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<size_t>(put);
    }
}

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
        port_reset();
        unsetenv("KESTROVA_COM7");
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
            if (poll(&one, 1, 5000) <= 0)
                break;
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
            ioctl(near, FIONREAD, &unread);
            if (port_rx_count() == n && unread == 0) {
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
        EXPECT_EQ(tcgetattr(far, &t), 0);
        return t;
    }

    int far = -1;
    int near = -1;
    char name[128] = {};
};

}  // namespace

TEST(PortPath, RunDeviceThenEnvironmentThenSettingThenTtyS)
{
    port_reset();
    settings_defaults();
    unsetenv("KESTROVA_COM3");
    unsetenv("KESTROVA_COM12");
    struct Case {
        const char *name;
        int number;
        const char *run_device;   // port_set_run_device for this number, or nullptr
        const char *environment;  // KESTROVA_COM<n>, or nullptr
        const char *setting;      // com<n>, or nullptr
        const char *path;         // nullptr: the platform's default for the number
    } cases[] = {
        {"nothing set", 3, nullptr, nullptr, nullptr, nullptr},
        {"the setting", 3, nullptr, nullptr, "/nonexistent/adapter-set", "/nonexistent/adapter-set"},
        {"the environment over the setting", 3, nullptr, "/dev/pts/9", "/nonexistent/adapter-set", "/dev/pts/9"},
        {"the run's device over both", 3, "/nonexistent/adapter-run", "/dev/pts/9", "/nonexistent/adapter-set",
         "/nonexistent/adapter-run"},
        {"past com8 no setting", 12, nullptr, "/nonexistent/adapter-env", nullptr, "/nonexistent/adapter-env"},
        {"past com8 default", 12, nullptr, nullptr, nullptr, nullptr},
    };
    // The default is the platform's own (the real devices are only ever named, not opened).
    auto default_path = [](int number) {
        char out[64];
        serial_default_path(number, out, sizeof out);
        return std::string(out);
    };
    for (const Case &c : cases) {
        settings_defaults();
        port_set_run_device(0, nullptr);
        if (c.setting != nullptr)
            copy_bounded(settings.comdev[c.number - 1], c.setting, sizeof settings.comdev[0]);
        std::string variable = "KESTROVA_COM" + std::to_string(c.number);
        if (c.environment != nullptr)
            setenv(variable.c_str(), c.environment, 1);
        else
            unsetenv(variable.c_str());
        port_set_run_device(c.number, c.run_device);
        std::string expected = c.path != nullptr ? c.path : default_path(c.number);
        char path[256];
        port_device_path(c.number, path, sizeof path);
        EXPECT_EQ(std::string(path), expected) << c.name;
        char named[300];
        port_describe(c.number, named, sizeof named);
        EXPECT_EQ(std::string(named), "COM" + std::to_string(c.number) + " (" + expected + ")") << c.name;
        unsetenv(variable.c_str());
    }
    // The run's device belongs to its number only.
    port_set_run_device(2, "/nonexistent/adapter-run");
    char path[256];
    port_device_path(3, path, sizeof path);
    EXPECT_EQ(std::string(path), default_path(3));
    port_reset();
    settings_defaults();
}

TEST(PortOpen, ErrorTexts)
{
    TempDir dir;
    write_file(dir.file("plain"), "not a terminal");
    struct Case {
        std::string device;
        const char *text;
    } cases[] = {
        {"/nonexistent/ttyX", "no such device"},
        {dir.file("plain"), "not a serial device"},
        {dir.path(), "not a serial device"},
        {"/dev/null", "not a serial device"},  // a character device, but no terminal
    };
    port_reset();
    for (const Case &c : cases) {
        setenv("KESTROVA_COM7", c.device.c_str(), 1);
        EXPECT_EQ(port_open(7), 0) << c.device;
        EXPECT_STREQ(port_error_text(), c.text) << c.device;
        EXPECT_EQ(port_is_open(), 0);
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
        close(result[0]);
        const char *text = "cannot drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
            text = port_open(7) ? "" : port_error_text();
        port_close();
        ssize_t ignored = write(result[1], text, strlen(text));
        (void)ignored;
        return 0;
    };
    ChildProcess child;
    child.start(options);
    close(result[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(result[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(result[0]);
    child.wait();
    return text;
}

TEST_F(PtyPort, PermissionRefusalNamesTheDialoutGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other user";
    ASSERT_EQ(chmod(name, 0600), 0);
    EXPECT_EQ(open_as_other_user().value_or("?"),
              "permission denied: add your user to the dialout group and log in again");
}

// "in use by another program (pid N, port_test)" for this test program's own pid.
std::string held_by(int pid)
{
    std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    comm.erase(comm.find_last_not_of('\n') + 1);
    return "in use by another program (pid " + std::to_string(pid) + ", " + comm + ")";
}

// An ordinary user's open of a device that we hold in exclusive mode is refused by the
// kernel itself (root is exempt from exclusive mode, so root relies on the lock).
TEST_F(PtyPort, ExclusiveModeKeepsOtherUsersOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other user";
    ASSERT_EQ(chmod(name, 0666), 0);
    SerialOpenResult held = serial_open(name);  // what port_open does to the device
    ASSERT_GE(held.fd, 0);
    EXPECT_EQ(open_as_other_user().value_or("?"), held_by(getpid()));
    serial_close(held.fd);
    EXPECT_EQ(open_as_other_user().value_or("?"), "");
}

// A child that holds the device with flock (as minicom or picocom do) until released.
struct FlockHolder {
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    ChildProcess child;

    bool start(const char *device)
    {
        if (pipe(ready) != 0 || pipe(release) != 0)
            return false;
        ChildOptions options;
        options.body = [this, device] {
            int fd = open(device, O_RDWR | O_NOCTTY);
            char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
                return 2;
            return 0;
        };
        char c = 0;
        return child.start(options) && read(ready[0], &c, 1) == 1 && c == 'y';
    }
    void stop()
    {
        if (write(release[1], "x", 1) == 1)
            child.wait();
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            if (fd >= 0)
                close(fd);
        ready[0] = ready[1] = release[0] = release[1] = -1;
    }
    ~FlockHolder() { stop(); }
};

TEST_F(PtyPort, DeviceHeldByAnotherProcessIsInUse)
{
    FlockHolder holder;
    ASSERT_TRUE(holder.start(name));
    EXPECT_EQ(port_open(7), 0);
    EXPECT_EQ(port_error_text(), held_by(holder.child.pid()));
    EXPECT_EQ(port_is_open(), 0);
    holder.stop();

    // Free again once the other program has gone.
    EXPECT_EQ(port_open(7), 1) << port_error_text();
    EXPECT_STREQ(port_error_text(), "");
}

// The pid of a process that has ended (and been reaped).
int dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<int>(pid);
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str()); d != nullptr) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The UUCP lock file in a lock folder of the test's own (KESTROVA_LOCK_DIR).
class PtyPortLockFile : public PtyPort {
protected:
    void SetUp() override
    {
        PtyPort::SetUp();
        setenv("KESTROVA_LOCK_DIR", locks.path().c_str(), 1);
        std::string device = name;
        ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
        lock = locks.file("LCK..pts_" + device.substr(9));
    }
    void TearDown() override
    {
        setenv("KESTROVA_LOCK_DIR", (std::string(locks.path()) + "/absent").c_str(), 1);
        PtyPort::TearDown();
    }
    static std::string pid_text(int pid)
    {
        char text[16];
        snprintf(text, sizeof text, "%10d\n", pid);
        return text;
    }
    TempDir locks;
    std::string lock;
};

TEST_F(PtyPortLockFile, HeldWhileOpenAndRemovedOnClose)
{
    ASSERT_EQ(port_open(7), 1) << port_error_text();
    EXPECT_EQ(read_file(lock), pid_text(getpid()));
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    port_close();
    EXPECT_FALSE(file_exists(lock.c_str()));
    // No temporary file is left in the folder either.
    EXPECT_TRUE(list_dir(locks.path()).empty());
}

TEST_F(PtyPortLockFile, AnotherProgramsLockRefusesAndAStaleOneIsTakenOver)
{
    FlockHolder other;  // a live process to name in the lock file; it holds another pty
    int spare_far = -1, spare_near = -1;
    char spare[128];
    ASSERT_EQ(openpty(&spare_far, &spare_near, spare, nullptr, nullptr), 0);
    ASSERT_TRUE(other.start(spare));
    struct Case {
        const char *name;
        std::string content;
        bool opens;
        std::string text;
    } cases[] = {
        {"a live process's ASCII pid", pid_text(other.child.pid()), false, held_by(other.child.pid())},
        {"no pid at all", "", false, "in use by another program"},
        {"a dead process", pid_text(dead_pid()), true, ""},
        {"a dead process, no padding", std::to_string(dead_pid()) + "\n", true, ""},
    };
    for (const Case &c : cases) {
        write_file(lock, c.content);
        EXPECT_EQ(port_open(7), c.opens ? 1 : 0) << c.name;
        EXPECT_EQ(port_error_text(), c.text) << c.name;
        EXPECT_EQ(read_file(lock), c.opens ? pid_text(getpid()) : c.content) << c.name;
        port_close();
        EXPECT_EQ(file_exists(lock.c_str()), c.opens ? 0 : 1) << c.name;
        unlink(lock.c_str());
    }
    other.stop();
    close(spare_far);
    close(spare_near);
}

TEST_F(PtyPortLockFile, AFolderThatCannotBeWrittenLeavesFlockAlone)
{
    setenv("KESTROVA_LOCK_DIR", locks.file("missing").c_str(), 1);
    ASSERT_EQ(port_open(7), 1) << port_error_text();
    // flock still keeps a second opener out.
    SerialOpenResult second = serial_open(name);
    EXPECT_EQ(second.fd, -1);
    EXPECT_EQ(second.failure, SerialOpenFailure::in_use);
    port_close();
}

// A device opened through a link: minicom on the link's name locks LCK..<link name>, on the
// device itself LCK..<last part>; both refuse us, naming the holder. Our own open holds the
// link's lock and the device's, and gives both back.
TEST_F(PtyPortLockFile, ALinkNameIsLockedAndCheckedWithTheDevice)
{
    TempDir links;
    const std::string link = links.file("modem-link");
    ASSERT_EQ(symlink(name, link.c_str()), 0);
    setenv("KESTROVA_COM7", link.c_str(), 1);
    ASSERT_EQ(port_open(7), 1) << port_error_text();
    EXPECT_EQ(read_file(lock), pid_text(getpid()));
    EXPECT_EQ(read_file(locks.file("LCK..modem-link")), pid_text(getpid()));
    port_close();
    EXPECT_TRUE(list_dir(locks.path()).empty());

    FlockHolder other;
    int spare_far = -1, spare_near = -1;
    char spare[128];
    ASSERT_EQ(openpty(&spare_far, &spare_near, spare, nullptr, nullptr), 0);
    ASSERT_TRUE(other.start(spare));
    const std::string device = name;
    for (const std::string &held : {std::string("LCK..modem-link"), "LCK.." + device.substr(device.rfind('/') + 1)}) {
        write_file(locks.file(held), pid_text(other.child.pid()));
        EXPECT_EQ(port_open(7), 0) << held;
        EXPECT_EQ(port_error_text(), held_by(other.child.pid())) << held;
        // Nothing of ours is left behind, and the holder's lock stays.
        EXPECT_EQ(list_dir(locks.path()), std::vector<std::string>{held});
        unlink(locks.file(held).c_str());
    }
    other.stop();
    close(spare_far);
    close(spare_near);
}

// A stand-in for the system (KESTROVA_DEVICE_ROOT): its console list names ttyS0, whose node
// is a link to a pseudo-terminal. Find devices marks it; COMn's default refuses it; a user who
// names it still gets it.
TEST(SystemConsole, MarkedInTheListAndNeverTheDefault)
{
    port_reset();
    TempDir root;
    int console_far = -1, console_near = -1, usb_far = -1, usb_near = -1;
    char console_name[128], usb_name[128];
    ASSERT_EQ(openpty(&console_far, &console_near, console_name, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&usb_far, &usb_near, usb_name, nullptr, nullptr), 0);
    for (const char *folder : {"/dev", "/sys", "/sys/class", "/sys/class/tty", "/sys/class/tty/console",
                               "/sys/class/tty/ttyS0", "/sys/class/tty/ttyS1"})
        ASSERT_EQ(mkdir((root.path() + folder).c_str(), 0755), 0) << folder;
    write_file(root.path() + "/sys/class/tty/console/active", "tty0 ttyS0\n");
    write_file(root.path() + "/sys/class/tty/ttyS0/type", "4\n");
    write_file(root.path() + "/sys/class/tty/ttyS1/type", "0\n");  // no UART behind it
    ASSERT_EQ(symlink(console_name, (root.path() + "/dev/ttyS0").c_str()), 0);
    ASSERT_EQ(symlink(usb_name, (root.path() + "/dev/ttyS1").c_str()), 0);
    ASSERT_EQ(symlink(usb_name, (root.path() + "/dev/ttyUSB0").c_str()), 0);
    ASSERT_EQ(symlink(console_name, root.file("another-name-of-the-console").c_str()), 0);
    const char *kept = getenv("KESTROVA_DEVICE_ROOT");
    std::string before = kept != nullptr ? kept : "";
    setenv("KESTROVA_DEVICE_ROOT", root.path().c_str(), 1);
    unsetenv("KESTROVA_COM1");
    settings_defaults();

    char path[256];
    serial_default_path(1, path, sizeof path);
    EXPECT_EQ(std::string(path), root.path() + "/dev/ttyS0");
    EXPECT_EQ(serial_is_system_console(path), 1);
    EXPECT_EQ(serial_is_system_console(root.file("another-name-of-the-console").c_str()), 1);
    EXPECT_EQ(serial_is_system_console(console_name), 1);
    EXPECT_EQ(serial_is_system_console(usb_name), 0);
    EXPECT_EQ(serial_is_system_console(root.file("absent").c_str()), 0);

    std::vector<SerialDeviceInfo> list = serial_list_devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, root.path() + "/dev/ttyUSB0");
    EXPECT_FALSE(list[0].system_console);
    EXPECT_EQ(list[1].path, root.path() + "/dev/ttyS0");
    EXPECT_TRUE(list[1].system_console);

    // The default: refused, and the console's far side never sees an open.
    EXPECT_EQ(port_open(1), 0);
    EXPECT_EQ(port_open_failure(1),
              "COM1 (" + root.path() + "/dev/ttyS0) is the system console; choose a device with Alt-P");
    struct pollfd hup {console_far, 0, 0};
    close(console_near);
    console_near = -1;
    EXPECT_EQ(poll(&hup, 1, 0), 1);
    EXPECT_TRUE(hup.revents & POLLHUP);
    // Named by the user in any of the three ways: opened.
    struct Named {
        const char *how;
        std::function<void()> name;
    } named[] = {
        {"KESTROVA_COM1", [&] { setenv("KESTROVA_COM1", path, 1); }},
        {"the com1 setting", [&] { copy_bounded(settings.comdev[0], path, sizeof settings.comdev[0]); }},
        {"the command line", [&] { port_set_run_device(1, path); }},
    };
    for (const Named &n : named) {
        n.name();
        EXPECT_EQ(port_open(1), 1) << n.how << ": " << port_error_text();
        EXPECT_EQ(serial_port.refused_console, 0) << n.how;
        port_close();
        unsetenv("KESTROVA_COM1");
        settings_defaults();
        port_set_run_device(1, nullptr);
    }
    // An unknown console list leaves /dev/console alone as the console's name.
    unlink((root.path() + "/sys/class/tty/console/active").c_str());
    EXPECT_EQ(serial_is_system_console(path), 0);

    setenv("KESTROVA_DEVICE_ROOT", before.c_str(), 1);
    port_reset();
    for (int fd : {console_far, usb_far, usb_near})
        close(fd);
}

TEST(SerialDevices, ByIdNamesFirstThenTheDevicesOnce)
{
    TempDir by_id;
    int far = -1, near = -1;
    char name[128];
    ASSERT_EQ(openpty(&far, &near, name, nullptr, nullptr), 0);
    const std::string link = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ASSERT_EQ(symlink(name, by_id.file(link).c_str()), 0);
    ASSERT_EQ(symlink(name, by_id.file("usb-Second_name_for_the_same").c_str()), 0);
    write_file(by_id.file("not-a-device"), "");
    setenv("KESTROVA_SERIAL_BY_ID", by_id.path().c_str(), 1);
    std::vector<SerialDeviceInfo> list = serial_list_devices();
    unsetenv("KESTROVA_SERIAL_BY_ID");
    close(far);
    close(near);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].label, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(list[0].path, by_id.file(link));
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_NE(list[i].label, "not-a-device");
        EXPECT_NE(list[i].label, "usb-Second_name_for_the_same");  // the same device again
        EXPECT_EQ(list[i].path.rfind("/dev/tty", 0), 0u) << list[i].path;
    }
}

// A network call on the line while COM7 is open: the serial device is never closed (its
// far side never hangs up, so DTR stays), gets nothing, and is the line again afterwards,
// with a speed changed meanwhile given to the device only then.
TEST_F(PtyPort, ANetworkCallSetsTheOpenPortAsideUntouched)
{
    ASSERT_EQ(port_open(7), 1) << port_error_text();
    close(near);  // the port's descriptor is now the only one on the device side
    near = -1;
    long speed_before = far_side_speed(far);
    int listener_port = 0;
    int listener = tsock_listen(1, &listener_port);
    ASSERT_GE(listener, 0);
    NetAddress address{};
    address.kind = LineKind::tcp;
    snprintf(address.host, sizeof address.host, "127.0.0.1");
    address.port = listener_port;
    netline_dial(address);
    char why[160] = "";
    NetDialState state = NetDialState::pending;
    for (auto begun = Clock::now(); state == NetDialState::pending && elapsed_ms(begun) < 5000;) {
        state = netline_dial_poll(why, sizeof why);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(state, NetDialState::connected) << why;
    int accepted = tsock_accept(listener, 2000);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(port_open_network(), 1) << port_error_text();
    EXPECT_EQ(port_serial_number(), 7);

    port_send_string("to the call");
    char got[64] = {};
    EXPECT_EQ(tsock_recv(accepted, got, 11, 2000), 11);
    EXPECT_EQ(std::string(got, 11), "to the call");
    EXPECT_EQ(port_set_line(2400, 'N', 8, 1), 1);
    struct pollfd far_side {far, POLLIN, 0};
    EXPECT_EQ(poll(&far_side, 1, 200), 0) << "revents " << far_side.revents;  // no hang-up, no data
    EXPECT_EQ(far_side_speed(far), speed_before);

    port_end_network();
    EXPECT_EQ(port_line_kind(), LineKind::serial);
    EXPECT_EQ(port_number(), 7);
    EXPECT_EQ(far_side_speed(far), 2400);
    port_send_string("back");
    auto back = far_read(4);
    EXPECT_EQ(std::string(back.begin(), back.end()), "back");
    far_write("from the modem");
    EXPECT_TRUE(ring_settles_at(14));
    tsock_close(accepted);
    tsock_close(listener);
}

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
    std::thread writer([&] { paced_write(far, bytes, taken); });
    std::vector<unsigned char> got;
    unsigned char chunk[8192];
    auto last = Clock::now();
    while (got.size() < bytes.size() && elapsed_ms(last) < 5000) {
        int n = port_read(chunk, sizeof chunk);
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            taken = got.size();
            last = Clock::now();
        } else {
            struct pollfd ev {port_rx_event(), POLLIN, 0};
            poll(&ev, 1, 100);
        }
    }
    writer.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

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

// Replies that come a few bytes at a time, each waited for, as a block protocol's answers
// do: through the reader thread, and read by the waiting thread itself with the reader set
// aside (as a transfer runs); nothing may be lost, doubled or reordered, and the switches
// between the two in the middle lose nothing either.
TEST_F(PtyPort, SmallRepliesWaitedForKeepTheirOrder)
{
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct ? "read directly" : "through the reader thread");
        ASSERT_EQ(port_open(7), 1);
        EXPECT_EQ(port_read_directly(direct), direct);
        auto bytes = random_bytes(30000, 14);
        std::atomic<size_t> taken{0};
        std::thread writer([&] {
            for (size_t done = 0; done < bytes.size();) {
                if (done > taken.load() + 64) {
                    std::this_thread::yield();
                    continue;
                }
                size_t n = std::min<size_t>(1 + done % 3, bytes.size() - done);
                ssize_t put = write(far, bytes.data() + done, n);
                if (put > 0)
                    done += static_cast<size_t>(put);
                else if (put < 0 && errno != EINTR && errno != EAGAIN)
                    break;
            }
        });
        std::vector<unsigned char> got;
        while (got.size() < bytes.size()) {
            if (got.size() % 5000 == 4999)
                port_read_directly(got.size() / 5000 % 2 == 0 ? 1 - direct : direct);
            int b = port_get_byte(5000);
            if (b < 0)
                break;
            got.push_back(static_cast<unsigned char>(b));
            taken = got.size();
        }
        writer.join();
        port_read_directly(0);
        ASSERT_EQ(got.size(), bytes.size());
        EXPECT_TRUE(got == bytes);
        port_close();
    }
}

// Set aside, the reader thread leaves the device alone: what arrives stays with the driver
// until the caller asks (count, read, wait), and anyone who waits on the ring's event gets
// the reader back, so the terminal never waits on a ring nobody fills.
TEST_F(PtyPort, ReadingDirectlyLeavesTheDeviceToTheCallerUntilGivenBack)
{
    ASSERT_EQ(port_open(7), 1);
    far_write("ab");
    ASSERT_TRUE(ring_settles_at(2));
    ASSERT_EQ(port_read_directly(1), 1);
    far_write("cde");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ring_count(), 2) << "the reader thread went on reading";
    EXPECT_EQ(port_get_byte(0), 'a');
    EXPECT_EQ(port_get_byte(0), 'b');
    EXPECT_EQ(port_rx_count(), 3);
    unsigned char out[8] = {};
    ASSERT_EQ(port_read(out, sizeof out), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "cde");
    auto start = Clock::now();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        far_write("f");
    });
    EXPECT_EQ(port_get_byte(5000), 'f');
    EXPECT_GE(elapsed_ms(start), 100);
    late.join();

    port_read_directly(0);
    far_write("g");
    struct pollfd ev {port_rx_event(), POLLIN, 0};
    ASSERT_EQ(poll(&ev, 1, 5000), 1);
    EXPECT_EQ(port_get_byte(0), 'g');

    // Waiting on the event gives the device back to the reader thread by itself.
    ASSERT_EQ(port_read_directly(1), 1);
    ev.fd = port_rx_event();
    far_write("h");
    ASSERT_EQ(poll(&ev, 1, 5000), 1);
    EXPECT_EQ(port_get_byte(0), 'h');
}

// A network call has no device to read: its reader keeps the line.
TEST_F(PtyPort, ReadingDirectlyNeedsAnOpenSerialPort)
{
    EXPECT_EQ(port_read_directly(1), 0);
    ASSERT_EQ(port_open(7), 1);
    EXPECT_EQ(port_read_directly(1), 1);
    EXPECT_EQ(port_read_directly(1), 1);
    port_read_directly(0);
    port_read_directly(0);
    port_close();
    EXPECT_EQ(port_read_directly(1), 0);
}

TEST_F(PtyPort, MebibyteToTheFarSide)
{
    ASSERT_EQ(port_open(7), 1);
    auto bytes = random_bytes(1u << 20, 13);
    std::vector<unsigned char> got;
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
    EXPECT_EQ(port_send_byte(0x1FF), 1);  // only the low byte goes out
    EXPECT_EQ(port_send_string(""), 0);
    unsigned char nothing = 0;
    EXPECT_EQ(port_write(&nothing, 0), 0);
    EXPECT_EQ(port_write(&nothing, -5), 0);
    auto got = far_read(5);
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string("ATZ\r\xFF"));
    struct pollfd one {far, POLLIN, 0};
    EXPECT_EQ(poll(&one, 1, 100), 0) << "the empty writes sent something";
}

TEST_F(PtyPort, GetByteWaitsForItsTimeOutAndWakesForAByte)
{
    ASSERT_EQ(port_open(7), 1);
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
    EXPECT_LT(waited, 20000) << "it waited out the whole time-out";

    far_write("Q");
    ASSERT_TRUE(ring_settles_at(1));
    EXPECT_EQ(port_get_byte(0), 'Q');
}

// Nobody drains the ring: the reader stops reading once it is full, so the far side's
// writes block instead of bytes being dropped, and everything arrives once it is drained.
TEST_F(PtyPort, FullRingHoldsTheFarSideBackAndDropsNothing)
{
    ASSERT_EQ(port_open(7), 1);
    long long dropped_before = ring_dropped();
    auto bytes = random_bytes(kReceiveRingSize * 4, 14);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        far_write(bytes.data(), bytes.size());
        written = true;
    });
    auto start = Clock::now();
    while (port_rx_count() < kReceiveRingSize && elapsed_ms(start) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(port_rx_count(), kReceiveRingSize);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written.load()) << "the far side was never held back";
    EXPECT_EQ(port_rx_count(), kReceiveRingSize);

    std::vector<unsigned char> got;
    std::vector<unsigned char> chunk(8192);
    start = Clock::now();
    while (got.size() < bytes.size() && elapsed_ms(start) < 20000) {
        int n = port_read(chunk.data(), static_cast<int>(chunk.size()));
        if (n == 0) {
            struct pollfd ev {port_rx_event(), POLLIN, 0};
            poll(&ev, 1, 100);
            continue;
        }
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    }
    writer.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(ring_dropped(), dropped_before);
    EXPECT_EQ(line_health_lost_total(), 0);
}

TEST_F(PtyPort, PurgeEmptiesTheRingAndClearsTheEvent)
{
    ASSERT_EQ(port_open(7), 1);
    far_write("some bytes");
    ASSERT_TRUE(ring_settles_at(10));
    struct pollfd ev {port_rx_event(), POLLIN, 0};
    EXPECT_EQ(poll(&ev, 1, 0), 1);
    port_purge();
    EXPECT_EQ(port_rx_count(), 0);
    unsigned char out[16];
    EXPECT_EQ(port_read(out, sizeof out), 0);
    EXPECT_EQ(poll(&ev, 1, 0), 0);
    far_write("x");
    EXPECT_EQ(port_get_byte(5000), 'x');
}

TEST_F(PtyPort, DataStaysReadableAfterClose)
{
    ASSERT_EQ(port_open(7), 1);
    int event = port_rx_event();
    far_write("kept");
    ASSERT_TRUE(ring_settles_at(4));
    port_close();
    EXPECT_EQ(port_is_open(), 0);
    EXPECT_EQ(port_rx_event(), event);
    struct pollfd ev {event, POLLIN, 0};
    EXPECT_EQ(poll(&ev, 1, 0), 1);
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
        port_set_flow(c.xonxoff, c.ctsrts, 0);
        ASSERT_EQ(port_set_line(c.baud, c.parity, c.data, c.stop), 1) << port_error_text();
        struct termios t = far_settings();
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.checked);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.odd_mark);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.ctsrts != 0);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.xonxoff ? tcflag_t(IXON | IXOFF) : 0u);
        EXPECT_EQ(far_side_speed(far), c.baud);
        // Raw binary line: no echo, no line editing, no signals, no output processing.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY | PARMRK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(serial_port.data_bits, c.data);
    }
}

TEST_F(PtyPort, SettingsStoredBeforeOpenApplyAtOpen)
{
    port_set_flow(1, 0, 0);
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
    EXPECT_EQ(serial_port.xonxoff, 1);
    port_suspend_xonxoff(0);
    EXPECT_EQ(far_settings().c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

    // With xonxoff off the device is not touched: a mark left on it survives.
    port_set_flow(0, 0, 0);
    struct termios t = far_settings();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        far_write(&xon, 1);
    });
    auto start = Clock::now();
    EXPECT_EQ(port_send_string("held"), 4);
    long waited = elapsed_ms(start);
    release.join();
    EXPECT_GE(waited, 100) << "the write did not wait for XON";
    auto got = far_read(4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "held");
    EXPECT_EQ(port_rx_count(), 0) << "flow-control characters reached the ring";

    // Suspended for a transfer, the same characters are data.
    port_suspend_xonxoff(1);
    far_write(&xoff, 1);
    EXPECT_EQ(port_get_byte(5000), 0x13);
    EXPECT_EQ(port_send_string("free"), 4);
    got = far_read(4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "free");
}

TEST_F(PtyPort, RefusedSettingsKeepThePortOpenAndThePreviousSettings)
{
    ASSERT_EQ(port_open(7), 1);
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
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), tcflag_t(PARODD | CSTOPB));
        EXPECT_EQ(far_side_speed(far), 2400);
    }
    // A refused setting at open leaves the port open with the text.
    port_close();
    ASSERT_EQ(port_open(7), 1);
    EXPECT_STREQ(port_error_text(), "the port does not support 1200 S-4-1 (error 22)");
    EXPECT_EQ(port_is_open(), 1);
}

TEST_F(PtyPort, ModemLinesOnAPseudoTerminal)
{
    ASSERT_EQ(port_open(7), 1);
    EXPECT_EQ(port_modem_status(), -1);  // a pseudo-terminal has no status lines
    port_set_dtr(0);
    EXPECT_EQ(serial_port.dtr_state, 0);
    port_set_dtr(1);
    EXPECT_EQ(serial_port.dtr_state, 1);
    port_send_break(10);
    port_drain(100);
    EXPECT_EQ(port_is_open(), 1);
}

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
    EXPECT_GE(elapsed_ms(start), 100 - kTickSlack);
    port_reset();
}

TEST(PortWrite, TimeOutGrowsWithLengthAndShrinksWithSpeed)
{
    port_reset();
    struct Case {
        int baud, n;
        uint32_t ms;
    } cases[] = {
        {2400, 1024, 38533}, {300, 1, 30066}, {0, 9600, 50000}, {-5, 960, 32000},
        {115200, 1 << 20, 212044},
    };
    for (const Case &c : cases) {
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
    EXPECT_EQ(serial_write(serial_port.handle, lots.data(), static_cast<int>(lots.size()), 200), -1);
    EXPECT_GE(elapsed_ms(start), 200 - kTickSlack);
}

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
        PtyPort::TearDown();
        unsetenv("KESTROVA_DEBUG");
        debug_trace_reset();
    }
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
    EXPECT_EQ(sum, 100000);
    EXPECT_LE(largest, 4096);
}

// Found by the caller while the reader is aside: noted once, the waits give up, and the
// reader back at work does not take it up again.
TEST_F(TracedPort, HangUpWhileReadingDirectlyIsTheDeviceGone)
{
    ASSERT_EQ(port_open(7), 1);
    ASSERT_EQ(port_read_directly(1), 1);
    close(far);
    far = -1;
    auto start = Clock::now();
    EXPECT_EQ(port_get_byte(3000), -1);
    EXPECT_LT(elapsed_ms(start), 2000);
    EXPECT_EQ(line_health_gone(), 1);
    port_read_directly(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count_lines(" the device has gone"), 1);
    EXPECT_EQ(port_check_gone(), 1);
    EXPECT_EQ(port_lost_number(), 7);
}

TEST_F(TracedPort, HungUpFarSideIsTheDeviceGoneAndTheReaderStops)
{
    ASSERT_EQ(port_open(7), 1);
    EXPECT_EQ(port_check_gone(), 0);
    close(far);
    far = -1;
    auto start = Clock::now();
    while (!line_health_gone() && elapsed_ms(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(line_health_gone(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The reader stops reading a device that has gone; a spinning reader would log thousands.
    EXPECT_LE(count_lines(" ReadFile failed "), 1);
    EXPECT_EQ(count_lines(" the device has gone"), 1);

    // Everything that waits for the line gives up at once.
    start = Clock::now();
    EXPECT_EQ(port_get_byte(5000), -1);
    unsigned char b = 'x';
    EXPECT_EQ(port_write(&b, 1), -1);
    EXPECT_LT(elapsed_ms(start), 1000);

    EXPECT_EQ(port_check_gone(), 1);
    EXPECT_EQ(port_is_open(), 0);
    EXPECT_EQ(port_lost_number(), 7);
    EXPECT_EQ(port_check_gone(), 0);  // once
    char shown[200];
    port_describe(7, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), std::string("COM7 (") + name + ")");
    EXPECT_EQ(port_reopen_lost(), 0);  // the pair is gone for good
}

// A device reached through a link (as /dev/serial/by-id names one) comes back as another
// pseudo-terminal: it is reopened with the line settings, and works.
TEST_F(PtyPort, LostDeviceBehindALinkIsReopenedWithItsSettings)
{
    TempDir dir;
    std::string link = dir.file("com7");
    ASSERT_EQ(symlink(name, link.c_str()), 0);
    setenv("KESTROVA_COM7", link.c_str(), 1);
    port_set_line(19200, 'N', 8, 1);
    ASSERT_EQ(port_open(7), 1);
    close(far);
    far = -1;
    auto start = Clock::now();
    while (!port_check_gone() && elapsed_ms(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(port_lost_number(), 7);
    EXPECT_EQ(port_reopen_lost(), 0);

    int far2 = -1, near2 = -1;
    char name2[128] = {};
    ASSERT_EQ(openpty(&far2, &near2, name2, nullptr, nullptr), 0);
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(name2, link.c_str()), 0);
    ASSERT_EQ(port_reopen_lost(), 1);
    EXPECT_EQ(port_is_open(), 1);
    EXPECT_EQ(port_number(), 7);
    EXPECT_EQ(port_lost_number(), 0);
    EXPECT_EQ(line_health_gone(), 0);
    struct termios t {};
    ASSERT_EQ(tcgetattr(far2, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    ASSERT_EQ(write(far2, "back", 4), 4);
    std::string got;
    for (int i = 0; i < 4; ++i) {
        int c = port_get_byte(5000);
        if (c >= 0)
            got.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(got, "back");
    port_reset();
    close(far2);
    close(near2);
}

// An adapter that comes back under another number: the path it had is dead, and the port
// finds it again by the /dev/serial/by-id name it had when it was opened.
TEST_F(PtyPort, LostDeviceBackUnderAnotherNumberIsFoundByItsStableName)
{
    TempDir by_id;
    const char *before = getenv("KESTROVA_SERIAL_BY_ID");
    std::string kept = before != nullptr ? before : "";
    setenv("KESTROVA_SERIAL_BY_ID", by_id.path().c_str(), 1);
    std::string stable = by_id.file("usb-Kestrova_Test_Adapter-if00-port0");
    ASSERT_EQ(symlink(name, stable.c_str()), 0);
    ASSERT_EQ(port_open(7), 1);
    // The second pair exists before the first goes, so it cannot take the first one's number.
    int far2 = -1, near2 = -1;
    char name2[128] = {};
    ASSERT_EQ(openpty(&far2, &near2, name2, nullptr, nullptr), 0);
    close(far);
    far = -1;
    auto start = Clock::now();
    while (!port_check_gone() && elapsed_ms(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(port_lost_number(), 7);
    EXPECT_EQ(port_reopen_lost(), 0);
    ASSERT_EQ(unlink(stable.c_str()), 0);
    ASSERT_EQ(symlink(name2, stable.c_str()), 0);
    ASSERT_EQ(port_reopen_lost(), 1);
    EXPECT_STREQ(serial_port.device, stable.c_str());
    ASSERT_EQ(write(far2, "id", 2), 2);
    EXPECT_EQ(port_get_byte(5000), 'i');
    EXPECT_EQ(port_get_byte(5000), 'd');
    port_reset();
    close(far2);
    close(near2);
    if (before != nullptr)
        setenv("KESTROVA_SERIAL_BY_ID", kept.c_str(), 1);
    else
        unsetenv("KESTROVA_SERIAL_BY_ID");
}

// Replies wait in the outgoing queue, go out ahead of what is written after them, and are
// dropped whole once the far side stops reading; nothing of it waits.
TEST_F(PtyPort, RepliesAreQueuedInOrderAndDroppedWhenTheFarSideDoesNotRead)
{
    ASSERT_EQ(port_open(7), 1);
    const unsigned char reply[] = "\x1b[12;40R";
    constexpr int kReply = static_cast<int>(sizeof reply - 1);
    ASSERT_EQ(port_queue_reply(reply, kReply), 1);
    const unsigned char typed[] = "abc";
    ASSERT_EQ(port_write(typed, 3), 3);
    auto seen = far_read(kReply + 3);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "\x1b[12;40Rabc");

    // Fill the pair's buffers, then the queue.
    std::vector<unsigned char> lots(64 * 1024, 'f');
    int code = 0;
    // The kernel moves bytes between the pair's buffers a little later: full is when
    // nothing more goes in after a pause.
    for (int quiet = 0; quiet < 3;) {
        if (serial_write_some(serial_port.handle, lots.data(), static_cast<int>(lots.size()), &code) > 0)
            quiet = 0;
        else
            ++quiet;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    long dropped = port_replies_dropped();
    auto start = Clock::now();
    int queued = 0;
    for (int i = 0; i < 2000; ++i)
        queued += port_queue_reply(reply, kReply);
    EXPECT_LT(elapsed_ms(start), 1000);
    // The kernel may still move a little from the pair's one buffer to the other meanwhile.
    EXPECT_GE(queued, kOutgoingQueueSize / kReply);
    EXPECT_LT(queued, 2000);
    EXPECT_EQ(port_replies_dropped() - dropped, 2000 - queued);
    EXPECT_GT(port_replies_pending(), kOutgoingQueueSize - kReply);
    port_close();
    EXPECT_EQ(port_replies_pending(), 0);  // nothing is left for the next open
}

// A write the far side holds back gives way to whoever may call it off, and to the end of
// the program, within the slice it waits in.
TEST_F(PtyPort, HeldBackWriteEndsWhenCalledOffOrAtTheEndOfTheProgram)
{
    ASSERT_EQ(port_open(7), 1);
    std::vector<unsigned char> lots(4u << 20, 'w');
    struct Case {
        const char *name;
        bool by_signal;
    } cases[] = {{"Esc", false}, {"SIGTERM", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        PortWriteWait wait{[](void *user) { return static_cast<std::atomic<bool> *>(user)->load() ? 1 : 0; },
                           c.by_signal ? nullptr : &stop};
        if (c.by_signal)
            wait.cancelled = nullptr;
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c.by_signal) {
                platform_signals_install();
                raise(SIGTERM);
            } else {
                stop = true;
            }
        });
        auto start = Clock::now();
        EXPECT_EQ(port_write_wait(lots.data(), static_cast<int>(lots.size()), wait), -1);
        long took = elapsed_ms(start);
        later.join();
        EXPECT_GE(took, 300 - kTickSlack);
        EXPECT_LT(took, 1000);
        platform_signals_reset();
        port_purge();
        serial_discard(serial_port.handle, 1, 1);
        tcflush(far, TCIOFLUSH);
    }
}

// A child forked while the port is open (a shell, an editor) that ends through exit() or
// closes the inherited descriptor leaves the parent's lock file alone.
TEST_F(PtyPortLockFile, AForkedChildLeavesTheLockAlone)
{
    // The device held as port_open holds it, without a reader thread: a child forked from a
    // process with more threads than the forking one may hang in exit().
    SerialOpenResult held = serial_open(name);
    ASSERT_GE(held.fd, 0);
    ASSERT_EQ(read_file(lock), pid_text(getpid()));
    for (bool close_first : {false, true}) {
        pid_t child = fork();
        if (child == 0) {
            if (close_first)
                serial_close(held.fd);
            exit(0);  // runs the atexit handlers, as a child's exit would
        }
        ASSERT_GT(child, 0);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(read_file(lock), pid_text(getpid())) << close_first;
    }
    serial_close(held.fd);
    EXPECT_FALSE(file_exists(lock.c_str()));
}

// An ordinary user who may not write in the lock folder still honours the locks there.
TEST_F(PtyPortLockFile, AnotherProgramsLockCountsWhereWeMayNotWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other user";
    ASSERT_EQ(chmod(name, 0666), 0);
    ASSERT_EQ(chmod(locks.path().c_str(), 0755), 0);
    write_file(lock, pid_text(getpid()));
    EXPECT_EQ(open_as_other_user().value_or("?"), held_by(getpid()));
    unlink(lock.c_str());
    EXPECT_EQ(open_as_other_user().value_or("?"), "");  // flock alone, silently
    EXPECT_TRUE(list_dir(locks.path()).empty());
}
