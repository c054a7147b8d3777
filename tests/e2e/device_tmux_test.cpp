// The real binary given a device on its command line, in an 80x25 tmux window: it talks
// over the device, and every refusal names the device and the reason (missing, permission,
// another program's flock, another program's lock file, under a link's name too), while a
// stale lock file is taken over and removed again at exit. Calls to an address leave the
// port alone, and the system console (in a stand-in system folder) is never a default.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "loopback_server.h"
#include "pty_far_end.h"
#include "temp_dir.h"
#include "tmux_session.h"

namespace {

const std::string kBinary = KESTROVA_BINARY;

std::string entry(const std::string &name, const std::string &number)
{
    return "entry=" + name + "|" + number + "|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n";
}

const char kQuickInit[] = "minit=\"ATZ^M\"\r\n";

std::string pid_text(long pid)
{
    char text[16];
    // The pid is right-aligned in ten columns and ends with a newline: 1234 becomes six blanks,
    // 1234 and the newline, 11 bytes in all. Tests compare lock files with this text exactly.
    snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// The screen's lines with their trailing blanks dropped, joined by one blank: a message
// wrapped at a word boundary reads as one text again.
std::string joined(TmuxSession &window)
{
    std::string out, line;
    // The added newline makes the last line go through the same branch as the others, even if the
    // capture does not end with one.
    for (char c : window.screen() + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        // For a line of blanks only, find_last_not_of returns npos and adding 1 wraps to 0, so the
        // whole line is erased and then skipped below.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty())
            out += (out.empty() ? "" : " ") + line;
        line.clear();
    }
    return out;
}

// Polls the joined text rather than the raw screen, so a message wrapped over several rows still
// matches. 500 tries 20 ms apart give at least 10 s before it returns false.
bool wait_for_message(TmuxSession &window, const std::string &text)
{
    for (int i = 0; i < 500; ++i) {
        if (joined(window).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class DeviceArgument : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tmux_binary().empty())
            GTEST_SKIP() << "tmux is not installed";
        ASSERT_GE(far.master, 0);
        ASSERT_EQ(std::string(far.name).rfind("/dev/pts/", 0), 0u);
    }
    bool start(const std::vector<std::string> &args, std::vector<std::string> prefix = {})
    {
        std::vector<std::string> argv = prefix;
        argv.push_back(kBinary);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                        "KESTROVA_COM1=" + home.file("no-such-device")};
        return window.start(argv, env, home.path()) && window.wait_for("on special keys.", 10000);
    }
    void quit()
    {
        window.key("M-x");
        ASSERT_TRUE(window.wait_for("Exit Kestrova?", 5000)) << window.screen();
        window.key("y");
        for (int i = 0; i < 250 && !window.program_ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(window.program_ended());
    }
    PtyFarEnd far;
    TempDir home, locks;
    TmuxSession window;
};

}  // namespace

TEST_F(DeviceArgument, TalksOverTheDeviceItIsGivenAndLocksIt)
{
    ASSERT_TRUE(start({"/N", far.name}));
    EXPECT_EQ(window.screen().find("could not be opened"), std::string::npos) << window.screen();
    window.type("hello");
    EXPECT_NE(far.read_until("hello", 5000).find("hello"), std::string::npos);
    const char from_far[] = "FROM-THE-FAR-SIDE\r\n";
    ASSERT_EQ(write(far.master, from_far, sizeof from_far - 1), static_cast<ssize_t>(sizeof from_far - 1));
    EXPECT_TRUE(window.wait_for("FROM-THE-FAR-SIDE", 5000)) << window.screen();
    // The lock file names the program, as minicom and lockdev write it.
    EXPECT_EQ(read_file(locks.file(far.lock_name())), pid_text(window.innermost_pid()));
    // The device was this run's only: the settings still name no device for COM1.
    EXPECT_NE(read_file(home.file("KESTROVA.CFG")).find("com1=\"\"\r\n"), std::string::npos);
    quit();
    // Checked after quit, because the lock file must last as long as the program and go with it.
    EXPECT_FALSE(path_exists(locks.file(far.lock_name())));
}

// Chat mode's window takes the bottom rows, the terminal scrolling up for it; after Esc
// every line the far side sent is on the screen once, in order.
TEST_F(DeviceArgument, LeavingChatModeShowsEachLineOnce)
{
    ASSERT_TRUE(start({"/N", far.name}));
    std::string lines = "\x1b[2J\x1b[H";
    for (int i = 1; i <= 23; ++i) {
        char line[32];
        snprintf(line, sizeof line, "LINE-%02d\r\n", i);
        lines += line;
    }
    ASSERT_EQ(write(far.master, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(window.wait_for("LINE-23", 5000)) << window.screen();
    ASSERT_TRUE(window.key("M-y"));
    ASSERT_TRUE(window.wait_for("Chat mode - Esc to exit", 5000)) << window.screen();
    ASSERT_TRUE(window.key("Escape"));
    ASSERT_TRUE(eventually([&] { return window.screen().find("Chat mode") == std::string::npos; }, 5000))
        << window.screen();

    std::string screen = window.screen();
    std::vector<int> seen;
    for (size_t at = screen.find("LINE-"); at != std::string::npos; at = screen.find("LINE-", at + 1))
        seen.push_back(std::stoi(screen.substr(at + 5, 2)));
    ASSERT_FALSE(seen.empty()) << screen;
    EXPECT_EQ(seen.back(), 23) << screen;
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 1] + 1) << screen;
    quit();
}

TEST_F(DeviceArgument, AStaleLockFileIsTakenOver)
{
    pid_t dead = fork();
    // _exit keeps the child from running the test program's exit handlers and flushing its copied
    // buffers.
    if (dead == 0)
        _exit(0);
    // Reaping matters: until then the child is a zombie whose pid still exists, and the lock file
    // would not look stale.
    waitpid(dead, nullptr, 0);
    write_file(locks.file(far.lock_name()), pid_text(dead));
    ASSERT_TRUE(start({"/N", far.name}));
    EXPECT_EQ(window.screen().find("could not be opened"), std::string::npos) << window.screen();
    EXPECT_EQ(read_file(locks.file(far.lock_name())), pid_text(window.innermost_pid()));
    quit();
    EXPECT_FALSE(path_exists(locks.file(far.lock_name())));
}

TEST_F(DeviceArgument, AMissingDeviceOrADirectoryIsNamedAndTheProgramRunsOn)
{
    struct Case {
        std::string device;
        std::string shown;
    } cases[] = {
        {"/nonexistent/ttyUSB7", "COM1 (/nonexistent/ttyUSB7) could not be opened: no such device."},
        {home.path(), "COM1 (" + home.path() + ") could not be opened: not a serial device."},
    };
    for (const Case &c : cases) {
        TmuxSession fresh;
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path()};
        ASSERT_TRUE(fresh.start({kBinary, "/N", c.device}, env, home.path()));
        EXPECT_TRUE(fresh.wait_for("on special keys.", 10000)) << fresh.screen();
        EXPECT_TRUE(wait_for_message(fresh, c.shown)) << fresh.screen();
        EXPECT_TRUE(fresh.wait_for("Press Alt-P to select a port.", 2000));
        EXPECT_FALSE(fresh.program_ended());
    }
}

TEST_F(DeviceArgument, HeldByAnotherProgramsFlock)
{
    // Two pipes order the processes: the holder reports on ready once it has the lock, then keeps
    // the device open until a byte comes on release.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    ChildOptions options;
    const char *device = far.name;
    options.body = [&] {
        int fd = open(device, O_RDWR | O_NOCTTY);
        // A failed open or flock is reported as 'n', so the parent's check fails at once instead
        // of waiting for an answer.
        char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            return 2;
        return 0;
    };
    ChildProcess holder;
    ASSERT_TRUE(holder.start(options));
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ASSERT_TRUE(start({"/N", far.name}));
    // The holder's name is read from /proc rather than written out, because the kernel keeps only
    // a shortened form of a program's name there. The file ends in a newline, which is removed
    // before the comparison.
    std::string comm = read_file("/proc/" + std::to_string(holder.pid()) + "/comm");
    comm.erase(comm.find_last_not_of('\n') + 1);
    std::string shown = "COM1 (" + std::string(far.name) + ") could not be opened: in use by another program (pid " +
                        std::to_string(holder.pid()) + ", " + comm + ").";
    EXPECT_TRUE(wait_for_message(window, shown)) << window.screen();
    // Must come before the wait, since the holder sits in read until this byte arrives.
    ASSERT_EQ(write(release[1], "x", 1), 1);
    holder.wait();
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(DeviceArgument, HeldByAnotherProgramsLockFile)
{
    ChildOptions options;
    // Thirty seconds outlasts the start-up and message waits of about 10 s each, so the pid in the
    // lock file still belongs to a live process when it is checked.
    options.argv = {"sleep", "30"};
    ChildProcess holder;
    ASSERT_TRUE(holder.start(options));
    write_file(locks.file(far.lock_name()), pid_text(holder.pid()));
    ASSERT_TRUE(start({"/N", far.name}));
    EXPECT_TRUE(wait_for_message(window, "COM1 (" + std::string(far.name) +
                                             ") could not be opened: in use by another program (pid " +
                                             std::to_string(holder.pid()) + ", sleep)."))
        << window.screen();
    EXPECT_EQ(read_file(locks.file(far.lock_name())), pid_text(holder.pid()));  // left alone
    holder.stop(2000);
}

// The refusal an ordinary user outside the dialout group meets, with its cure on screen
// and no word broken at the window's edge.
TEST_F(DeviceArgument, PermissionRefusalForAnOrdinaryUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the other user";
    // Only the owner may open the device now, while the home and lock folders are opened to
    // everyone. The refusal then comes from the device and not from a folder the other user cannot
    // write.
    ASSERT_EQ(chmod(far.name, 0600), 0);
    ASSERT_EQ(chmod(home.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(locks.path().c_str(), 0777), 0);
    ASSERT_TRUE(start({"/N", far.name}, {"runuser", "-u", "nobody", "--"}));
    EXPECT_TRUE(wait_for_message(window, "COM1 (" + std::string(far.name) +
                                             ") could not be opened: permission denied: add your user to "
                                             "the dialout group and log in again."))
        << window.screen();
    // Broken between words only.
    EXPECT_NE(window.screen().find("dialout"), std::string::npos) << window.screen();
}

// Alt-P's Find devices lists a device linked under the by-id folder by its friendly name and
// makes it COM2's device; COM2's setting names a missing device at first, so nothing real is
// opened at start-up.
TEST_F(DeviceArgument, FindDevicesOnAltP)
{
    TempDir by_id;
    const std::string name = "usb-Kestrova_Test_UART_0042-if00-port0";
    ASSERT_EQ(symlink(far.name, by_id.file(name).c_str()), 0);
    // Port 2 is selected from the start, and the modem init string gives the far side something to
    // recognise once a device opens.
    write_file(home.file("KESTROVA.CFG"), "port=2\r\ncom2=\"/nonexistent/kestrova-com2\"\r\nminit=\"ATZ^M\"\r\n");
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_SERIAL_BY_ID=" + by_id.path(), "KESTROVA_COM2="};
    ASSERT_TRUE(window.start({kBinary, "/N"}, env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000));
    EXPECT_TRUE(wait_for_message(window, "COM2 (/nonexistent/kestrova-com2) could not be opened: no such device."))
        << window.screen();
    window.key("M-p");
    ASSERT_TRUE(window.wait_for("U: Find devices", 5000)) << window.screen();
    window.type("u");
    ASSERT_TRUE(window.wait_for(name, 5000)) << window.screen();
    window.key("Enter");
    // The init string, its ^M sent as a carriage return, arrives with nothing typed, which shows
    // that picking the entry opened the device.
    EXPECT_NE(far.read_until("ATZ\r", 5000).find("ATZ\r"), std::string::npos);
    ASSERT_TRUE(window.wait_for("Device:", 5000)) << window.screen();
    EXPECT_TRUE(window.wait_for("-if00-port0", 5000)) << window.screen();
    window.key("Enter");
    window.type("still here");
    // Text typed after the menu is closed must reach the same device, so the choice outlasts the
    // dialog.
    EXPECT_NE(far.read_until("still here", 5000).find("still here"), std::string::npos);
    quit();
}

// An address on the command line with COM1 on a pseudo-terminal: the port is never opened
// during the call (its far side stays hung up, no lock is taken) and gets nothing; dialling a
// modem number afterwards opens it, with the init string first.
TEST_F(DeviceArgument, AnAddressCallOpensNoPortUntilAModemNumberIsDialled)
{
    LoopbackServer echo;
    ASSERT_TRUE(echo.start_telnet({"--raw", "--exec", "cat"}, "."));
    write_file(home.file("KESTROVA.CFG"), kQuickInit);
    write_file(home.file("KESTROVA.DIR"), entry("Modem board", "5551234"));
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_COM1=" + std::string(far.name)};
    ASSERT_TRUE(window.start({kBinary, "tcp://127.0.0.1:" + std::to_string(echo.port())}, env, home.path()));
    ASSERT_TRUE(eventually([&] { return status_row(window).find("TCP FDX") != std::string::npos; }, 15000))
        << window.screen();
    window.type("echo me");
    EXPECT_TRUE(window.wait_for("echo me", 5000)) << window.screen();
    EXPECT_EQ(window.screen().find("could not be opened"), std::string::npos) << window.screen();
    EXPECT_FALSE(far.device_open());
    window.key("M-h");
    ASSERT_TRUE(eventually([&] { return status_row(window).find("Offline") != std::string::npos; }, 10000))
        << window.screen();
    EXPECT_EQ(far.read_until("\r", 500), "");
    EXPECT_FALSE(far.device_open());
    EXPECT_FALSE(path_exists(locks.file(far.lock_name())));

    window.key("M-d");
    ASSERT_TRUE(window.wait_for("Dialing Directory", 5000)) << window.screen();
    window.type(" ");
    ASSERT_TRUE(window.wait_for("Marked: 1", 5000)) << window.screen();
    window.type("d");
    std::string sent = far.read_until("5551234\r", 5000);
    EXPECT_EQ(sent.rfind("ATZ\r", 0), 0u) << sent;
    EXPECT_NE(sent.find("ATDT5551234\r"), std::string::npos) << sent;
    ASSERT_TRUE(window.wait_for("Dialing Modem board", 5000)) << window.screen();
    window.key("Escape");
    ASSERT_TRUE(eventually([&] { return window.screen().find("Redial started") == std::string::npos; }, 5000))
        << window.screen();
    ASSERT_TRUE(window.wait_for("Dialing Directory", 5000)) << window.screen();
    window.key("Escape");
    ASSERT_TRUE(eventually([&] { return window.screen().find("Dialing Directory") == std::string::npos; }, 5000))
        << window.screen();
    quit();
}

// COM1 open on a pseudo-terminal and an address dialled from the directory: during the
// call and its hang-up the port gets nothing (no init, no hang-up string) and is never
// closed (which would drop DTR); after the call it is the line again.
TEST_F(DeviceArgument, AnAddressEntryLeavesTheOpenPortAlone)
{
    LoopbackServer echo;
    ASSERT_TRUE(echo.start_telnet({"--raw", "--exec", "cat"}, "."));
    write_file(home.file("KESTROVA.CFG"), kQuickInit);
    write_file(home.file("KESTROVA.DIR"), entry("Echo", "tcp://127.0.0.1:" + std::to_string(echo.port())));
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_COM1=" + std::string(far.name)};
    ASSERT_TRUE(window.start({kBinary}, env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000)) << window.screen();
    ASSERT_EQ(far.read_until("ATZ\r", 5000), "ATZ\r");
    ASSERT_TRUE(far.device_open());

    window.key("M-d");
    ASSERT_TRUE(window.wait_for("Dialing Directory", 5000)) << window.screen();
    window.type(" ");
    ASSERT_TRUE(window.wait_for("Marked: 1", 5000)) << window.screen();
    window.type("d");
    ASSERT_TRUE(eventually([&] { return status_row(window).find("TCP FDX") != std::string::npos; }, 15000))
        << window.screen();
    window.type("echo me");
    EXPECT_TRUE(window.wait_for("echo me", 5000)) << window.screen();
    EXPECT_TRUE(far.device_open());
    EXPECT_TRUE(path_exists(locks.file(far.lock_name())));
    window.key("M-h");
    ASSERT_TRUE(eventually([&] { return status_row(window).find("Offline") != std::string::npos; }, 10000))
        << window.screen();
    EXPECT_TRUE(far.device_open());

    window.type("back on the port");
    EXPECT_EQ(far.read_until("back on the port", 5000), "back on the port");
    quit();
}

// A lock held through another name of the device: a test program holds LCK..<link name>
// and Kestrova, given the link, refuses and names it without touching the device.
TEST_F(DeviceArgument, HeldByAnotherProgramThroughALinkName)
{
    TempDir links;
    const std::string link = links.file("kestrova-test-modem");
    ASSERT_EQ(symlink(far.name, link.c_str()), 0);
    ChildOptions options;
    options.argv = {"sleep", "30"};
    ChildProcess holder;
    ASSERT_TRUE(holder.start(options));
    write_file(locks.file("LCK..kestrova-test-modem"), pid_text(holder.pid()));
    ASSERT_TRUE(start({"/N", link}));
    EXPECT_TRUE(wait_for_message(window, "COM1 (" + link + ") could not be opened: in use by another program (pid " +
                                             std::to_string(holder.pid()) + ", sleep)."))
        << window.screen();
    EXPECT_FALSE(far.device_open());
    EXPECT_FALSE(path_exists(locks.file(far.lock_name())));
    holder.stop(2000);
}

// A stand-in for the system's folders (KESTROVA_DEVICE_ROOT) whose console list names ttyS0,
// a link to a pseudo-terminal here: COM1 left to its default refuses it, Find devices shows
// it marked and will not take it, and the other device found is taken.
TEST_F(DeviceArgument, TheSystemConsoleIsNeitherTheDefaultNorAChoice)
{
    TempDir root;
    PtyFarEnd usb;
    for (const char *folder : {"/dev", "/sys", "/sys/class", "/sys/class/tty", "/sys/class/tty/console",
                               "/sys/class/tty/ttyS0"})
        ASSERT_EQ(mkdir((root.path() + folder).c_str(), 0755), 0) << folder;
    write_file(root.path() + "/sys/class/tty/console/active", "tty0 ttyS0\n");
    write_file(root.path() + "/sys/class/tty/ttyS0/type", "4\n");
    const std::string console = root.path() + "/dev/ttyS0";
    ASSERT_EQ(symlink(far.name, console.c_str()), 0);
    ASSERT_EQ(symlink(usb.name, (root.path() + "/dev/ttyUSB0").c_str()), 0);
    // COM1 is left to its default, which is the stand-in's: nothing of the machine's.
    char resolved[4096];
    ASSERT_NE(realpath(console.c_str(), resolved), nullptr);
    ASSERT_EQ(std::string(resolved), std::string(far.name));
    write_file(home.file("KESTROVA.CFG"), kQuickInit);
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_DEVICE_ROOT=" + root.path(), "KESTROVA_COM1="};
    ASSERT_TRUE(window.start({kBinary}, env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000)) << window.screen();
    EXPECT_TRUE(wait_for_message(window, "COM1 (" + console + ") is the system console; choose a device with Alt-P."))
        << window.screen();
    EXPECT_FALSE(far.device_open());

    window.key("M-p");
    ASSERT_TRUE(window.wait_for("U: Find devices", 5000)) << window.screen();
    window.type("u");
    ASSERT_TRUE(window.wait_for(console + "  (system console)", 5000)) << window.screen();
    EXPECT_TRUE(window.wait_for(root.path() + "/dev/ttyUSB0", 5000)) << window.screen();
    window.key("End");
    window.key("Enter");
    ASSERT_TRUE(window.wait_for(console + " is the system console and cannot be", 5000)) << window.screen();
    window.key("Enter");
    ASSERT_TRUE(window.wait_for("(system console)", 5000)) << window.screen();
    EXPECT_FALSE(far.device_open());
    window.key("Home");
    window.key("Enter");
    EXPECT_NE(usb.read_until("ATZ\r", 5000).find("ATZ\r"), std::string::npos);
    ASSERT_TRUE(window.wait_for("Device:", 5000)) << window.screen();
    window.key("Enter");
    window.type("on the adapter");
    EXPECT_NE(usb.read_until("on the adapter", 5000).find("on the adapter"), std::string::npos);
    EXPECT_FALSE(far.device_open());
    quit();
}

// Comm Parameters during a command-line address call: a changed setting leaves the call up
// and the port closed; once the call is over, choosing the port on Alt-P opens it with
// the init string.
TEST_F(DeviceArgument, AltPDuringAnAddressCallKeepsTheCallAndOpensThePortAfterIt)
{
    LoopbackServer echo;
    ASSERT_TRUE(echo.start_telnet({"--raw", "--exec", "cat"}, "."));
    write_file(home.file("KESTROVA.CFG"), kQuickInit);
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_COM1=" + std::string(far.name)};
    ASSERT_TRUE(window.start({kBinary, "tcp://127.0.0.1:" + std::to_string(echo.port())}, env, home.path()));
    ASSERT_TRUE(eventually([&] { return status_row(window).find("TCP FDX") != std::string::npos; }, 15000))
        << window.screen();
    window.key("M-p");
    ASSERT_TRUE(window.wait_for("U: Find devices", 5000)) << window.screen();
    window.type("c");
    window.key("Enter");
    ASSERT_TRUE(eventually([&] { return window.screen().find("Find devices") == std::string::npos; }, 5000))
        << window.screen();
    EXPECT_EQ(window.screen().find("could not be opened"), std::string::npos) << window.screen();
    window.type("still in the call");
    EXPECT_TRUE(window.wait_for("still in the call", 5000)) << window.screen();
    EXPECT_NE(status_row(window).find("TCP FDX"), std::string::npos) << status_row(window);
    EXPECT_FALSE(far.device_open());

    window.key("M-h");
    ASSERT_TRUE(eventually([&] { return status_row(window).find("Offline") != std::string::npos; }, 10000))
        << window.screen();
    EXPECT_FALSE(far.device_open());
    window.key("M-p");
    ASSERT_TRUE(window.wait_for("U: Find devices", 5000)) << window.screen();
    window.type("1");
    EXPECT_EQ(far.read_until("ATZ\r", 5000), "ATZ\r");
    EXPECT_TRUE(far.device_open());
    window.key("Enter");
    quit();
}

// A DEVICE is a direct line, as on a board's console: `-b 9600 PTY` sets 9600 and types
// nothing into it (no init string, no hang-up string on Alt-H), has no hardware flow
// control though the settings hold it, and the status line names the device.
TEST_F(DeviceArgument, ADeviceIsADirectLine)
{
    write_file(home.file("KESTROVA.CFG"), std::string(kQuickInit) + "mhang=\"ATH0^M\"\r\ndtrhang=Off\r\nctsrts=On\r\n");
    ASSERT_TRUE(start({"-b", "9600", far.name}));
    EXPECT_EQ(far.read_for(1000), "");
    struct termios line = far.settings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
    std::string device_name = std::string(far.name).substr(5);  // "pts/N"
    EXPECT_TRUE(eventually([&] { return status_row(window).find(device_name) != std::string::npos; }, 5000))
        << status_row(window);
    EXPECT_TRUE(eventually([&] { return status_row(window).find("9600") != std::string::npos; }, 5000))
        << status_row(window);
    window.type("version");
    EXPECT_EQ(far.read_until("version", 5000), "version");
    window.key("M-h");
    EXPECT_EQ(far.read_for(1000), "");
    // A new speed on Alt-P keeps the line direct: no hardware flow, no init string.
    window.key("M-p");
    ASSERT_TRUE(window.wait_for("Comm Parameters", 5000)) << window.screen();
    window.type("f");
    ASSERT_TRUE(window.wait_for("19200,N,8,1", 5000)) << window.screen();
    window.key("Enter");
    line = far.settings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(far.read_for(500), "");
    quit();
}

// --flow, --map and the two logs on a DEVICE: what the options ask for, on the line, on the
// screen and in the files.
TEST_F(DeviceArgument, LineOptionsOnADevice)
{
    write_file(home.file("KESTROVA.CFG"), std::string(kQuickInit) + "ctsrts=Off\r\n");
    ASSERT_TRUE(start({"--baud", "230400", "--flow", "hard", "--map", "ICRNL,OCRNL", "--log", home.file("screen.log"),
                       "--log-raw", home.file("raw.log"), far.name}));
    struct termios line = far.settings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B230400));
    EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
    window.key("Enter");
    EXPECT_EQ(far.read_until("\n", 5000), "\n");  // OCRNL: the typed CR goes as LF
    // ICRNL: the CR moves down a row without going back to the margin.
    const char from_far[] = "ab\rcd\r\n";
    ASSERT_EQ(write(far.master, from_far, sizeof from_far - 1), static_cast<ssize_t>(sizeof from_far - 1));
    ASSERT_TRUE(window.wait_for("  cd", 5000)) << window.screen();
    quit();
    EXPECT_EQ(read_file(home.file("raw.log")), "ab\rcd\r\n");
    std::string shown = read_file(home.file("screen.log"));
    EXPECT_NE(shown.find("ab"), std::string::npos) << shown;
    EXPECT_NE(shown.find("cd"), std::string::npos) << shown;
}

// --hex starts in the hex view (the far side's bytes as hex, the terminal under it), and
// --timestamps stamps each line of the --log with the time it began.
TEST_F(DeviceArgument, HexAndTimestampsFromTheCommandLine)
{
    // The hex view covers the banner: the status line says the program is up.
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path()};
    ASSERT_TRUE(window.start({kBinary, "--hex", "--timestamps", "--log", home.file("screen.log"), far.name}, env,
                             home.path()));
    ASSERT_TRUE(window.wait_for("Alt-Z for Help", 10000)) << window.screen();
    const char from_far[] = "AB\r\n";
    ASSERT_EQ(write(far.master, from_far, sizeof from_far - 1), static_cast<ssize_t>(sizeof from_far - 1));
    EXPECT_TRUE(window.wait_for("RX  41 42 0d 0a", 5000)) << window.screen();
    quit();
    std::string shown = read_file(home.file("screen.log"));
    size_t at = shown.find("AB");
    ASSERT_NE(at, std::string::npos) << shown;
    size_t line = shown.rfind('\n', at);
    std::string stamp = shown.substr(line == std::string::npos ? 0 : line + 1, at - (line == std::string::npos ? 0 : line + 1));
    // 2027-01-03T09:05:07.004 and a space
    ASSERT_EQ(stamp.size(), 24u) << shown;
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
}

// The speeds a pseudo-terminal takes, from -b and --baud at start-up: the standard rates
// and those past 115200 that USB adapters and boards run.
TEST_F(DeviceArgument, SpeedsAPtyTakes)
{
    struct Case {
        std::vector<std::string> args;
        speed_t code;
    } cases[] = {
        {{"-b", "50"}, B50},           {{"/B300"}, B300},           {{"-b", "115200"}, B115200},
        {{"--baud", "460800"}, B460800}, {{"--baud=921600"}, B921600}, {{"-b3000000"}, B3000000},
        {{"--baud", "4000000"}, B4000000},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(far.name);
        TmuxSession fresh;
        std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path()};
        std::vector<std::string> argv = {kBinary};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(fresh.start(argv, env, home.path()));
        ASSERT_TRUE(fresh.wait_for("on special keys.", 10000)) << fresh.screen();
        EXPECT_EQ(fresh.screen().find("does not support"), std::string::npos) << fresh.screen();
        struct termios line = far.settings();
        EXPECT_EQ(cfgetospeed(&line), c.code) << c.args[0] << " " << c.args.back();
        fresh.key("M-x");
        ASSERT_TRUE(fresh.wait_for("Exit Kestrova?", 5000)) << fresh.screen();
        fresh.key("y");
        for (int i = 0; i < 250 && !fresh.program_ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fresh.program_ended());
    }
}

// A directory entry whose number is a device is a direct line: dialled, the device opens
// with the entry's speed and flow control (none unless the entry asks, whatever Setup
// says) and nothing is typed into it; the status line names it; Alt-H sends no hang-up
// string, closes it, and COM1's own device (the modem) is the line again.
TEST_F(DeviceArgument, ADirectoryEntryForADeviceIsADirectLine)
{
    PtyFarEnd board;
    ASSERT_GE(board.master, 0);
    write_file(home.file("KESTROVA.CFG"), std::string(kQuickInit) + "mhang=\"ATH0^M\"\r\ndtrhang=Off\r\nctsrts=On\r\n" +
                                              "usageon=On\r\nusefile=\"calls.log\"\r\n");
    const std::string line = "|N|8|1|1|6|0|0|0|1|0|1|||0";
    write_file(home.file("KESTROVA.DIR"), "entry=Board|" + std::string(board.name) + "|57600" + line + "\n" +
                                              "entry=Hard|" + std::string(board.name) + "|38400" + line + "|0||1\n");
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_COM1=" + std::string(far.name)};
    ASSERT_TRUE(window.start({kBinary}, env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000)) << window.screen();
    ASSERT_EQ(far.read_until("ATZ\r", 5000), "ATZ\r");

    window.key("M-d");
    ASSERT_TRUE(window.wait_for("Dialing Directory", 5000)) << window.screen();
    window.type("d");
    std::string board_name = std::string(board.name).substr(5);  // "pts/N"
    ASSERT_TRUE(eventually([&] { return status_row(window).find(board_name) != std::string::npos; }, 10000))
        << window.screen();
    EXPECT_TRUE(window.wait_for("CONNECTED to " + std::string(board.name), 5000)) << window.screen();
    EXPECT_EQ(board.read_for(1000), "");
    struct termios settings = board.settings();
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B57600));
    EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
    EXPECT_TRUE(path_exists(locks.file(board.lock_name())));
    window.type("version");
    EXPECT_EQ(board.read_until("version", 5000), "version");

    window.key("M-h");
    EXPECT_EQ(board.read_for(1000), "");
    EXPECT_TRUE(eventually([&] { return !board.device_open(); }, 5000));
    ASSERT_TRUE(eventually([&] { return far.device_open(); }, 5000));
    EXPECT_TRUE(eventually([&] { return status_row(window).find(board_name) == std::string::npos; }, 5000))
        << status_row(window);
    settings = far.settings();
    EXPECT_NE(settings.c_cflag & CRTSCTS, 0u) << "the modem's flow control is back";
    window.type("AT");
    EXPECT_EQ(far.read_until("AT", 5000), "AT");
    std::string directory = read_file(home.file("KESTROVA.DIR"));
    size_t board_line = directory.find("entry=Board|");
    ASSERT_NE(board_line, std::string::npos) << directory;
    std::string recorded = directory.substr(board_line, directory.find('\r', board_line) - board_line);
    EXPECT_EQ(recorded.substr(recorded.size() - 2), "|1") << recorded;  // one call

    // The second entry asks for hardware flow control.
    window.key("M-d");
    ASSERT_TRUE(window.wait_for("Dialing Directory", 5000)) << window.screen();
    window.key("Down");
    window.type("d");
    ASSERT_TRUE(eventually([&] { return status_row(window).find(board_name) != std::string::npos; }, 10000))
        << window.screen();
    settings = board.settings();
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B38400));
    EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(board.read_for(500), "");
    quit();  // no hang-up question: there is no call to keep up
    std::string log = read_file(home.file("calls.log"));
    EXPECT_NE(log.find("Connected Board (57600 bps)"), std::string::npos) << log;
    EXPECT_NE(log.find("Disconnected Hard"), std::string::npos) << log;
}

// A board unplugged during its direct call: the notice names the board's device, not the
// modem's, and Alt-H still brings COM1's own device back as the line.
TEST_F(DeviceArgument, ADirectLineThatGoesAwayIsNamedAndHangUpBringsThePortBack)
{
    PtyFarEnd board;
    ASSERT_GE(board.master, 0);
    write_file(home.file("KESTROVA.CFG"), std::string(kQuickInit) + "reconnect=Off\r\n");
    write_file(home.file("KESTROVA.DIR"),
               "entry=Board|" + std::string(board.name) + "|115200|N|8|1|1|6|0|0|0|1|0|1|||0\n");
    std::vector<std::string> env = {"KESTROVA_HOME=" + home.path(), "KESTROVA_LOCK_DIR=" + locks.path(),
                                    "KESTROVA_COM1=" + std::string(far.name)};
    ASSERT_TRUE(window.start({kBinary}, env, home.path()));
    ASSERT_TRUE(window.wait_for("on special keys.", 10000)) << window.screen();
    ASSERT_EQ(far.read_until("ATZ\r", 5000), "ATZ\r");
    window.key("M-d");
    ASSERT_TRUE(window.wait_for("Dialing Directory", 5000)) << window.screen();
    window.type("d");
    ASSERT_TRUE(window.wait_for("CONNECTED to " + std::string(board.name), 10000)) << window.screen();

    close(board.master);  // the adapter pulled
    board.master = -1;
    EXPECT_TRUE(wait_for_message(window, "COM1 (" + std::string(board.name) + ") was disconnected"))
        << window.screen();
    window.key("M-h");
    ASSERT_TRUE(eventually([&] { return far.device_open(); }, 5000));
    window.type("AT");
    EXPECT_EQ(far.read_until("AT", 5000), "AT");
    quit();
}
