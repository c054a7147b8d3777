// SSH calls in the real program in tmux against OpenSSH's sshd on 127.0.0.1, started by
// the test with its own config and keys: the unknown host's question, the key recorded,
// the shell with the emulation's terminal type and size, a changed host key refused, a
// wrong password refused, and Zmodem both ways. $HOME is the scene's folder, so the
// user's own ~/.ssh is never read or written, and no agent is reached.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e_session.h"
#include "ssh_login_server.h"
#include "ssh_server.h"

namespace {

// The window size goes to the server with the next pass of the main loop.
void short_pause()
{
    // Nothing on the screen tells when the new size has gone out, so this is a fixed wait of 0.3
    // seconds. Without it a "size" typed straight after a resize could be answered with the old
    // number of rows.
    usleep(300000);
}

// The password, when there is one, goes third from the end, and the last field is the count of
// calls, starting at 0. With no password the line ends in "|0|1|||0", which is why a test can look
// for "||0" to see that no call was counted.
std::string entry(const std::string &name, const std::string &number, const std::string &password = "")
{
    return "entry=" + name + "|" + number + "|115200|N|8|1|1|6|0|0|0|1|0|1|" + password + "||0\n";
}

// The n-th (from 1) field of the named entry in the directory file.
std::string entry_field(const std::string &home, const std::string &name, int n)
{
    std::string dir = read_file(home + "/KESTROVA.DIR");
    size_t at = dir.find("entry=" + name + "|");
    if (at == std::string::npos)
        return "(no entry)";
    std::string line = dir.substr(at + 6, dir.find_first_of("\r\n", at) - at - 6);
    for (int i = 1; i < n; ++i) {
        size_t bar = line.find('|');
        if (bar == std::string::npos)
            return "(no field)";
        line.erase(0, bar + 1);
    }
    return line.substr(0, line.find('|'));
}

// Each step waits for its result on the screen before the next key is sent, as keys typed too
// early could go to the wrong screen. A failed ASSERT returns from this helper only, so callers
// wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void dial_first(TmuxSession &w)
{
    ASSERT_TRUE(w.key("M-d"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    // Goes to the top of the list first, so that the mark lands on the first entry wherever the
    // bar stands.
    ASSERT_TRUE(w.key("Home"));
    ASSERT_TRUE(w.type(" "));
    ASSERT_TRUE(w.wait_for("Marked: 1", 5000)) << w.screen();
    ASSERT_TRUE(w.type("d"));
}

// Kestrova calls the libssh login server through a directory entry named name, up to the
// moment its host key is trusted.
void call_login_server(E2eSession &scene, const LoginServer &server, const std::string &name)
{
    write_file(scene.home() + "/KESTROVA.DIR", entry(name, "ssh://caller@127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n", {}, {}, {},
                            {"HOME=" + scene.home(), "SSH_AUTH_SOCK="}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Trust this host key? SHA256:", 15000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
}

// The script that the login runs. It prints the terminal type and size once at the start, then
// answers line by line: "size" asks stty again, so the reply is the pty's size at that moment, and
// other text comes back after "You typed: ". stty prints rows before columns, as in "24 80".
const char *const kBoard =
    "echo Welcome to the ssh test board\n"
    "echo \"TERM=$TERM size=$(stty size)\"\n"
    "while read line; do\n"
    "  if [ \"$line\" = size ]; then echo \"size now $(stty size)\"; else echo \"You typed: $line\"; fi\n"
    "done\n";

// gtest makes a new fixture object for each test, so server, scene and address are not shared
// between tests. A test first writes its files into the scene's home, then calls start(), then
// dials.
class SshE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests may
        // count on a running server and a filled address.
        if (!sshd_available())
            GTEST_SKIP() << "sshd is not installed (scripts/install-deps installs openssh-server)";
        if (!server.start(kBoard)) {
            // Two outcomes are kept apart: a machine on which sshd cannot run skips the test with
            // the reason, while any other failure to start is a failed test.
            if (server.cannot_run_here())
                GTEST_SKIP() << "sshd cannot run as root here (no mount namespace, no /run/sshd): " << server.why();
            FAIL() << server.why();
        }
        address = "ssh://" + server.user() + "@127.0.0.1:" + std::to_string(server.port());
    }

    // The client key where libssh looks for the user's keys.
    void give_key()
    {
        // An existing folder is no error here, so a test may create .ssh before or after this
        // call. The copy below does throw if the key is already there, so call this once per test.
        std::filesystem::create_directories(scene.home() + "/.ssh");
        std::filesystem::copy_file(server.client_key_path(), scene.home() + "/.ssh/id_ed25519");
        // OpenSSH's tools refuse a private key that others can read.
        chmod((scene.home() + "/.ssh/id_ed25519").c_str(), 0600);
    }

    // Kestrova started on the files the test wrote, at its terminal screen.
    void start()
    {
        // An agent socket that nothing listens on: logging in goes on to the other ways.
        ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n", {}, {}, {},
                                {"HOME=" + scene.home(), "SSH_AUTH_SOCK=" + scene.home() + "/no-agent.sock"}));
        // Keys are sent only after this text shows that the terminal screen is up.
        ASSERT_TRUE(scene.window().wait_for("Press ALT-Z for help", 10000)) << scene.window().screen();
    }

    // Members are destroyed in reverse order, so the scene goes before the server it was calling.
    SshServer server;
    E2eSession scene;
    std::string address;
};

// Whether ssh-keygen finds the host in the known_hosts file.
bool keygen_finds(const std::string &known_hosts, const std::string &host)
{
    ChildProcess keygen;
    ChildOptions options;
    options.argv = {"ssh-keygen", "-F", host, "-f", known_hosts};
    options.in = ChildStream::null;
    options.out = ChildStream::null;
    options.err = ChildStream::null;
    return keygen.start(options) && keygen.wait(10000) == 0;
}

// The key is recorded on a line of its own, though known_hosts' last line had no newline.
TEST_F(SshE2e, UnknownHostAskedOnceThenTheShell)
{
    give_key();
    const std::string known_hosts = scene.home() + "/.ssh/known_hosts";
    write_file(known_hosts, "board.example.org ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
    write_file(scene.home() + "/KESTROVA.CFG", "usageon=On\r\nusefile=\"calls.log\"\r\n");
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Trust this host key? SHA256:", 15000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
    ASSERT_TRUE(w.wait_for("Welcome to the ssh test board", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for("TERM=ansi size=24 80", 5000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("SSH FDX") != std::string::npos; }, 5000))
        << status_row(w);
    ASSERT_TRUE(w.type("over ssh"));
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(w.wait_for("You typed: over ssh", 5000)) << w.screen();
    // The status line off: the pty is 25 rows now.
    ASSERT_TRUE(w.key("M-8"));
    short_pause();
    ASSERT_TRUE(w.type("size"));
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(w.wait_for("size now 25 80", 5000)) << w.screen();
    ASSERT_TRUE(w.key("M-8"));
    EXPECT_TRUE(keygen_finds(known_hosts, "[127.0.0.1]:" + std::to_string(server.port()))) << read_file(known_hosts);
    EXPECT_TRUE(keygen_finds(known_hosts, "board.example.org")) << read_file(known_hosts);
    ASSERT_TRUE(w.key("M-h"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 10000))
        << w.screen();
    std::string log = read_file(scene.home() + "/calls.log");
    EXPECT_NE(log.find("Connected SSH board (ssh " + server.user() + "@127.0.0.1:" + std::to_string(server.port()) + ")"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Disconnected SSH board"), std::string::npos) << log;

    // Known now: the second call goes straight to the shell.
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Welcome to the ssh test board", 15000)) << w.screen();
    EXPECT_EQ(w.screen().find("Trust this host key"), std::string::npos) << w.screen();
}

// A tall screen: the pty is as tall as the terminal from the start and after a resize.
TEST_F(SshE2e, ATallScreensSizeReachesThePty)
{
    give_key();
    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(scene.home() + "/KESTROVA.CFG", "tallscreen=On\r\n");
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.resize(120, 40));
    auto status_line_row = [&] {
        std::string screen = w.screen();
        size_t at = screen.find(" Alt-Z for Help");
        return at == std::string::npos ? -1 : static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n'));
    };
    ASSERT_TRUE(eventually([&] { return status_line_row() == 39; }, 5000)) << w.screen();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Welcome to the ssh test board", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for("TERM=ansi size=39 80", 5000)) << w.screen();
    ASSERT_TRUE(w.resize(80, 30));
    short_pause();
    ASSERT_TRUE(w.type("size"));
    ASSERT_TRUE(w.key("Enter"));
    EXPECT_TRUE(w.wait_for("size now 29 80", 5000)) << w.screen();
}

// What the host's full-screen programs draw through Kestrova, against the same program in a
// plain tmux window of the same size with the same TERM. The session script reports the
// TERM it was given and whether the host's terminfo knows it, then runs what is typed.
const char *const kProgramsBoard =
    "export LANG=C LC_ALL=C LESS= LESSHISTFILE=- HOME=/tmp\n"
    "echo \"TERM=[$TERM]\"\n"
    "if infocmp \"$TERM\" >/dev/null 2>&1; then echo 'terminfo: known'; else echo 'terminfo: unknown'; fi\n"
    "read what\n"
    "case \"$what\" in\n"
    "  less) exec less \"$(dirname \"$0\")/text.txt\" ;;\n"
    "  htop) exec htop -d 50 ;;\n"
    "  vttest) exec vttest ;;\n"
    "esac\n";

// Lines long enough to wrap, tabs, and more lines than a screen.
std::string long_text()
{
    std::string text;
    for (int i = 1; i <= 60; ++i) {
        text += "line " + std::to_string(i) + "\tof the text that less shows";
        if (i % 7 == 0)
            text += ", and this one goes on past the right margin so that less has to wrap it onto the next row";
        text += "\n";
    }
    return text;
}

// The first rows of a screen, each without its trailing blanks.
std::vector<std::string> screen_rows(const std::string &screen, int rows)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (int r = 0; r < rows; ++r) {
        size_t end = screen.find('\n', at);
        std::string line = screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
        if (end == std::string::npos)
            at = screen.size();
        else
            at = end + 1;
    }
    return out;
}

// The program as a plain tmux window of 80x24 draws it with that TERM.
std::vector<std::string> drawn_plainly(TmuxSession &plain, const std::string &term, const std::string &command,
                                       const std::string &cwd, const std::string &settled)
{
    std::string line = "stty rows 24 cols 80; export TERM=" + term +
                       " LANG=C LC_ALL=C LESS= LESSHISTFILE=- HOME=/tmp; exec " + command;
    if (!plain.start({"sh", "-c", line}, {}, cwd) || !plain.wait_for(settled, 10000))
        return {};
    usleep(500000);
    return screen_rows(plain.screen(), 24);
}

// htop's first frame with what changes from one frame to the next (numbers, meter bars,
// how much of a long line fits) left out: the meters' brackets and labels down to the
// column header, the column header, and the function key row.
std::vector<std::string> htop_frame(const std::vector<std::string> &rows)
{
    std::vector<std::string> frame;
    for (const std::string &row : rows) {
        std::string kept;
        for (char c : row)
            if (c == '[' || c == ']')
                kept += c;
        for (const char *label : {"Mem", "Swp", "Tasks:", "Load average:", "Uptime:", "Main"})
            if (row.find(label) != std::string::npos)
                kept += std::string(" ") + label;
        frame.push_back(kept);
        if (row.find("PID USER") != std::string::npos) {
            frame.back() = row;
            break;
        }
    }
    frame.push_back(rows.empty() ? "" : rows.back());
    return frame;
}

struct HostProgramCase {
    int entry;
    const char *term;
    const char *program;  // "" to end the call at once
    const char *drawn;    // on the screen once it is drawn
};

// For each emulation the TERM that arrives is one the host's terminfo has; less on a file
// and vttest's menu and first screen are drawn as a plain tmux window draws them with
// that TERM (the full-screen emulations), and htop's first frame has its header, meters'
// frames and function keys whole. An entry's own terminal type goes in place of the
// emulation's.
TEST_F(SshE2e, TheHostsProgramsSeeATerminalTheyKnowAndDrawAsInAPlainWindow)
{
    give_key();
    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(server.script_path(), kProgramsBoard);
    std::string script_dir = std::filesystem::path(server.script_path()).parent_path().string();
    write_file(script_dir + "/text.txt", long_text());
    chmod(script_dir.c_str(), 0755);
    chmod((script_dir + "/text.txt").c_str(), 0644);
    const int kEmulations[] = {0, 1, 2, 3, 4, 1};  // TTY, ANSI-BBS, VT102, VT52, AVATAR, ANSI-BBS as xterm
    const HostProgramCase kCases[] = {
        {0, "dumb", "", ""},
        {1, "ansi", "less", "line 20"},
        {1, "ansi", "vttest", "Enter choice number"},
        {1, "ansi", "htop", "F10Quit"},
        {2, "vt102", "less", "line 20"},
        {2, "vt102", "vttest", "Enter choice number"},
        {2, "vt102", "htop", "F10Quit"},
        {3, "vt52", "less", "line 20"},
        {4, "ansi", "", ""},
        {5, "xterm-256color", "", ""},
    };
    std::string dir;
    for (size_t i = 0; i < std::size(kEmulations); ++i) {
        // A received backspace moves left, as every one of these terminfo entries says.
        dir += "entry=E" + std::to_string(i) + "|" + address + "|115200|N|8|1|" + std::to_string(kEmulations[i]) +
               "|6|0|0|0|0|0|1|||0" + (i == 5 ? "|0|xterm-256color" : "") + "\n";
    }
    write_file(scene.home() + "/KESTROVA.DIR", dir);
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    for (const HostProgramCase &c : kCases) {
        SCOPED_TRACE(std::string("entry E") + std::to_string(c.entry) + ", TERM " + c.term + ", " + c.program);
        ASSERT_TRUE(w.key("M-d"));
        ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
        ASSERT_TRUE(w.key("Home"));
        for (int k = 0; k < c.entry; ++k)
            ASSERT_TRUE(w.key("Down"));
        ASSERT_TRUE(w.type("d"));
        ASSERT_TRUE(w.wait_for(std::string("TERM=[") + c.term + "]", 15000)) << w.screen();
        EXPECT_TRUE(w.wait_for("terminfo: known", 5000)) << w.screen();
        const std::string program = c.program;
        if (!program.empty()) {
            ASSERT_TRUE(w.type(program));
            ASSERT_TRUE(w.key("Enter"));
            ASSERT_TRUE(w.wait_for(c.drawn, 10000)) << w.screen();
            usleep(700000);
            std::vector<std::string> through = screen_rows(w.screen(), 24);
            std::string command = program == "less" ? "less " + script_dir + "/text.txt" : program == "htop" ? "htop -d 50" : program;
            TmuxSession plain;
            std::vector<std::string> plainly = drawn_plainly(plain, c.term, command, script_dir, c.drawn);
            ASSERT_FALSE(plainly.empty()) << plain.screen();
            if (program == "htop") {
                EXPECT_EQ(htop_frame(through), htop_frame(plainly)) << w.screen() << plain.screen();
            } else {
                EXPECT_EQ(through, plainly) << w.screen() << plain.screen();
            }
            if (program == "vttest") {
                // The first test's first screen: the frame of E's and + that it draws.
                ASSERT_TRUE(w.type("1"));
                ASSERT_TRUE(w.key("Enter"));
                ASSERT_TRUE(plain.type("1"));
                ASSERT_TRUE(plain.key("Enter"));
                ASSERT_TRUE(w.wait_for("Push <RETURN>", 10000)) << w.screen();
                ASSERT_TRUE(plain.wait_for("Push <RETURN>", 10000)) << plain.screen();
                usleep(500000);
                EXPECT_EQ(screen_rows(w.screen(), 24), screen_rows(plain.screen(), 24)) << w.screen() << plain.screen();
            }
            ASSERT_TRUE(w.key("M-h"));
        } else {
            ASSERT_TRUE(w.key("Enter"));  // nothing to run: the call ends
        }
        EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 10000))
            << w.screen();
    }
}

// An 80x24 window gives the host's pty 23 rows: the status line has the last one.
TEST_F(SshE2e, An80x24WindowGivesThePty23Rows)
{
    give_key();
    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    scene.window().size_at_start(80, 24);
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Welcome to the ssh test board", 15000)) << w.screen();
    EXPECT_TRUE(w.wait_for(" size=23 80", 5000)) << w.screen();
}

// No key file at all: the key is in an ssh-agent of the test's own, reached by SSH_AUTH_SOCK.
TEST_F(SshE2e, TheAgentsKeyLogsIn)
{
    TempDir agent_dir;
    std::string sock = agent_dir.file("agent.sock");
    ChildProcess agent;
    ChildOptions options;
    // With -D the agent stays in the foreground, so the child process started here is the agent
    // itself and stop() at the end reaches it. -a sets the socket's path.
    options.argv = {"ssh-agent", "-D", "-a", sock};
    options.in = ChildStream::null;
    options.out = ChildStream::null;
    options.err = ChildStream::null;
    ASSERT_TRUE(agent.start(options));
    // ssh-add can only connect once the agent has made its socket.
    ASSERT_TRUE(eventually([&] { return path_exists(sock); }, 5000));
    ChildProcess add;
    ChildOptions add_options;
    add_options.argv = {"ssh-add", "-q", server.client_key_path()};
    add_options.env = {"SSH_AUTH_SOCK=" + sock};
    add_options.in = ChildStream::null;
    add_options.out = ChildStream::null;
    add_options.err = ChildStream::null;
    ASSERT_TRUE(add.start(add_options));
    ASSERT_EQ(add.wait(10000), 0);

    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    // Started directly and not through start(), which would point SSH_AUTH_SOCK at a socket with
    // no listener.
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n", {}, {}, {},
                            {"HOME=" + scene.home(), "SSH_AUTH_SOCK=" + sock}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Welcome to the ssh test board", 15000)) << w.screen();
    agent.stop(2000);
}

// An encrypted key of the user's: its passphrase is asked in the masked prompt box.
TEST_F(SshE2e, AKeysPassphraseIsAskedMasked)
{
    std::filesystem::create_directories(scene.home() + "/.ssh");
    std::string key = scene.home() + "/.ssh/id_ed25519";
    std::filesystem::copy_file(server.client_key_path(), key);
    chmod(key.c_str(), 0600);
    ChildProcess keygen;
    ChildOptions options;
    // Changes the passphrase in place, from none to "open sesame". It works on the copy in the
    // scene's home, so the server's own client key file stays as it was.
    options.argv = {"ssh-keygen", "-q", "-p", "-P", "", "-N", "open sesame", "-f", key};
    options.in = ChildStream::null;
    options.out = ChildStream::null;
    options.err = ChildStream::null;
    ASSERT_TRUE(keygen.start(options));
    ASSERT_EQ(keygen.wait(10000), 0);
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Passphrase of your SSH key:", 15000)) << w.screen();
    ASSERT_TRUE(w.type("open sesame"));
    // One star for each character: "open sesame" has 11 with its space. The check for the plain
    // text comes before Enter, while the box is still open.
    ASSERT_TRUE(w.wait_for("***********", 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("open sesame"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("Welcome to the ssh test board", 15000)) << w.screen();
}

// The connections sshd logged.
size_t connections(const SshServer &server)
{
    std::string log = server.log();
    size_t count = 0;
    for (size_t at = log.find("Connection from 127.0.0.1"); at != std::string::npos;
         at = log.find("Connection from 127.0.0.1", at + 1))
        ++count;
    return count;
}

// A redial would come within the one second of the redial pause.
const char *const kShortRedialPause = "ptime=1\r\n";

// A call the host refuses ends with its message, after one connection (more than the one
// counted before the dial), and is not made again: the directory is back, no Redial box.
void expect_refused_once(TmuxSession &w, const SshServer &server, size_t before, const std::string &message)
{
    ASSERT_TRUE(w.wait_for("Call refused", 15000)) << w.screen() << server.log();
    EXPECT_NE(w.screen().find(message), std::string::npos) << w.screen();
    usleep(3000000);
    EXPECT_EQ(connections(server), before + 1) << server.log();
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_TRUE(w.wait_for("Dialing Directory", 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("Call refused"), std::string::npos) << w.screen();
    usleep(2000000);
    EXPECT_EQ(w.screen().find("Redial started"), std::string::npos) << w.screen();
    EXPECT_EQ(connections(server), before + 1) << server.log();
    ASSERT_TRUE(w.key("Escape"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 5000)) << w.screen();
}

TEST_F(SshE2e, AChangedHostKeyIsRefusedOnce)
{
    give_key();
    // known_hosts has another key for this host and port.
    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts",
               "[127.0.0.1]:" + std::to_string(server.port()) +
                   " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n");
    write_file(scene.home() + "/KESTROVA.CFG", kShortRedialPause);
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    size_t before = connections(server);
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("has CHANGED", 15000)) << w.screen();
    EXPECT_NE(w.screen().find("Kestrova does not connect"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_NO_FATAL_FAILURE(expect_refused_once(w, server, before, "HOST KEY CHANGED: call refused"));
    EXPECT_EQ(w.screen().find("Welcome to the ssh test board"), std::string::npos);
    std::string dir = read_file(scene.home() + "/KESTROVA.DIR");
    EXPECT_NE(dir.find("||0"), std::string::npos) << dir;  // no call counted
}

// The entry's password is refused and the one asked for is not given: the password is
// never shown, and the call is not made again.
TEST_F(SshE2e, AWrongPasswordIsRefusedOnceAndNeverShown)
{
    write_file(scene.home() + "/KESTROVA.CFG", kShortRedialPause);
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address, "Wr0ngPassw0rd"));
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    size_t before = connections(server);
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("Trust this host key? SHA256:", 15000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
    ASSERT_TRUE(w.wait_for("Password for " + server.user() + "@127.0.0.1:", 20000)) << w.screen();
    EXPECT_EQ(w.screen().find("Wr0ngPassw0rd"), std::string::npos);
    ASSERT_TRUE(w.key("Escape"));
    ASSERT_NO_FATAL_FAILURE(expect_refused_once(w, server, before, "login refused: wrong password?"));
    EXPECT_EQ(w.screen().find("Wr0ngPassw0rd"), std::string::npos);
}

// A host that takes keys only, and no key of the user's it accepts.
TEST(SshE2eKeysOnly, NoUsableKeyIsRefusedOnce)
{
    if (!sshd_available())
        GTEST_SKIP() << "sshd is not installed (scripts/install-deps installs openssh-server)";
    SshServer server;
    if (!server.start(kBoard, true)) {
        if (server.cannot_run_here())
            GTEST_SKIP() << "sshd cannot run as root here: " << server.why();
        FAIL() << server.why();
    }
    E2eSession scene;
    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(scene.home() + "/KESTROVA.CFG", kShortRedialPause);
    write_file(scene.home() + "/KESTROVA.DIR",
               entry("SSH board", "ssh://" + server.user() + "@127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(scene.start(KESTROVA_BINARY, VMODEM_BINARY, "5551000 = busy\n", {}, {}, {},
                            {"HOME=" + scene.home(), "SSH_AUTH_SOCK=" + scene.home() + "/no-agent.sock"}));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Press ALT-Z for help", 10000)) << w.screen();
    size_t before = connections(server);
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_NO_FATAL_FAILURE(expect_refused_once(w, server, before, "login refused"));
    EXPECT_EQ(w.screen().find("Password for"), std::string::npos) << w.screen();
}

// The bytes are the same on every run. Unsigned arithmetic wraps at 2^32, and the cast keeps bits
// 23 to 30, since the low bits of such a generator repeat after a short cycle. From 99 the first
// step gives 1873839200, which shifted by 23 is 223, so the first byte is 0xDF.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 99;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

TEST_F(SshE2e, ZmodemDownloadAndUploadOverSsh)
{
    give_key();
    std::string data = pattern(120000);
    TempDir board;
    write_file(board.file("BOARD.BIN"), data);
    // Replaces the board script before the call. With exec the shell becomes sz, so the session
    // ends when sz does.
    write_file(server.script_path(), "cd " + board.path() + " && exec sz -q BOARD.BIN\n");
    std::filesystem::create_directory(scene.home() + "/UPLOAD");
    // Dropping 3 bytes leaves 69997 and shifts the content, so the upload cannot match the start
    // of the download, which comes from the same generator.
    std::string mine = pattern(70000).substr(3);
    write_file(scene.home() + "/UPLOAD/MINE.BIN", mine);
    std::filesystem::create_directories(scene.home() + "/.ssh");
    write_file(scene.home() + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " +
                                                       server.host_public_key());
    write_file(scene.home() + "/KESTROVA.DIR", entry("SSH board", address));
    ASSERT_NO_FATAL_FAILURE(start());
    TmuxSession &w = scene.window();
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    // A file that is missing or half written does not compare equal, so this polls until the last
    // byte is in place.
    EXPECT_TRUE(eventually([&] { return read_file(scene.home() + "/DOWNLOAD/BOARD.BIN") == data; }, 30000))
        << w.screen();
    // The far side ends the call when its program ends (the NO CARRIER may go to the
    // transfer's last reads, so the status line says it).
    ASSERT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 15000)) << w.screen();

    TempDir uploads;
    // The server keeps running; only the script changes, so the second call gets rz, which
    // receives into the uploads folder.
    write_file(server.script_path(), "cd " + uploads.path() + " && exec rz -q -y\n");
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    ASSERT_TRUE(w.wait_for("CONNECTED to ssh", 15000)) << w.screen();
    ASSERT_TRUE(w.key("PPage"));
    ASSERT_TRUE(w.wait_for("Which protocol?", 5000)) << w.screen();
    ASSERT_TRUE(w.type("Z"));
    ASSERT_TRUE(w.wait_for("MINE.BIN", 5000)) << w.screen();
    ASSERT_TRUE(w.key("Tab"));
    ASSERT_TRUE(w.key("Down"));
    ASSERT_TRUE(w.key("Space"));
    // Confirms that the file is tagged before F10 starts the upload.
    ASSERT_TRUE(w.wait_for("1 file(s) tagged", 5000)) << w.screen();
    ASSERT_TRUE(w.key("F10"));
    EXPECT_TRUE(eventually([&] { return read_file(uploads.file("MINE.BIN")) == mine; }, 30000)) << w.screen();
}

// A host that takes a password only (the libssh login server: sshd would need a system
// account's): it is asked for masked, kept in the entry when the user says so, written
// there protected, and the next call logs in with it unasked.
TEST(SshE2eLogin, APasswordAskedKeptAndUsedOnTheNextCall)
{
    LoginServer server(SSH_AUTH_METHOD_PASSWORD);
    ASSERT_TRUE(server.listening());
    E2eSession scene;
    ASSERT_NO_FATAL_FAILURE(call_login_server(scene, server, "Password board"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Password for caller@127.0.0.1:", 10000)) << w.screen();
    ASSERT_TRUE(w.type("secret"));
    ASSERT_TRUE(w.wait_for("******", 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("secret"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("Keep this password in Password board?", 10000)) << w.screen();
    ASSERT_TRUE(w.type("y"));
    EXPECT_TRUE(w.wait_for("hello from the login test server", 10000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 10000)) << w.screen();
    std::string dir = read_file(scene.home() + "/KESTROVA.DIR");
    EXPECT_NE(entry_field(scene.home(), "Password board", 15), "") << dir;  // kept, protected
    EXPECT_EQ(dir.find("secret"), std::string::npos) << dir;

    ASSERT_TRUE(w.key("M-c"));  // the screen cleared, so the second greeting is its own
    ASSERT_NO_FATAL_FAILURE(dial_first(w));
    EXPECT_TRUE(w.wait_for("hello from the login test server", 15000)) << w.screen();
    EXPECT_EQ(w.screen().find("Password for"), std::string::npos) << w.screen();
    EXPECT_EQ(server.sessions(), 2);
    EXPECT_EQ(server.refused_logins(), 0);
}

// A wrong password typed: one refused login at the host, its message, and no redial.
TEST(SshE2eLogin, AWrongPasswordTypedIsTriedOnce)
{
    LoginServer server(SSH_AUTH_METHOD_PASSWORD);
    ASSERT_TRUE(server.listening());
    E2eSession scene;
    write_file(scene.home() + "/KESTROVA.CFG", "ptime=1\r\n");
    ASSERT_NO_FATAL_FAILURE(call_login_server(scene, server, "Password board"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for("Password for caller@127.0.0.1:", 10000)) << w.screen();
    ASSERT_TRUE(w.type("guess"));
    ASSERT_TRUE(w.key("Enter"));
    ASSERT_TRUE(w.wait_for("Call refused", 10000)) << w.screen();
    EXPECT_NE(w.screen().find("login refused: wrong password?"), std::string::npos) << w.screen();
    usleep(3000000);
    EXPECT_EQ(server.refused_logins(), 1);
    EXPECT_EQ(server.sessions(), 1);
    ASSERT_TRUE(w.key("Escape"));
    EXPECT_TRUE(eventually([&] { return status_row(w).find("Offline") != std::string::npos; }, 5000)) << w.screen();
    usleep(2000000);
    EXPECT_EQ(server.sessions(), 1);
    EXPECT_EQ(w.screen().find("Password for"), std::string::npos) << w.screen();
    // Nothing kept, no call counted.
    EXPECT_EQ(entry_field(scene.home(), "Password board", 15), "") << read_file(scene.home() + "/KESTROVA.DIR");
    EXPECT_EQ(entry_field(scene.home(), "Password board", 17), "0") << read_file(scene.home() + "/KESTROVA.DIR");
}

// Keyboard-interactive through the prompt box, against the libssh login server (sshd
// would need a system account's password for it): the answer is typed masked, and not
// kept when the user says no.
TEST(SshE2eLogin, KeyboardInteractiveThroughThePromptBox)
{
    LoginServer server(SSH_AUTH_METHOD_INTERACTIVE);
    ASSERT_TRUE(server.listening());
    E2eSession scene;
    ASSERT_NO_FATAL_FAILURE(call_login_server(scene, server, "Card board"));
    TmuxSession &w = scene.window();
    ASSERT_TRUE(w.wait_for(kLoginPrompt, 10000)) << w.screen();
    EXPECT_NE(w.screen().find("SSH login"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.type("4711"));
    ASSERT_TRUE(w.wait_for("****", 5000)) << w.screen();
    EXPECT_EQ(w.screen().find("4711"), std::string::npos) << w.screen();
    ASSERT_TRUE(w.key("Enter"));
    // A one-time code is not one to keep.
    ASSERT_TRUE(w.wait_for("Keep this password in Card board?", 10000)) << w.screen();
    ASSERT_TRUE(w.type("n"));
    EXPECT_TRUE(w.wait_for("hello from the login test server", 10000)) << w.screen();
    EXPECT_TRUE(eventually([&] { return entry_field(scene.home(), "Card board", 17) == "1"; }, 5000))
        << read_file(scene.home() + "/KESTROVA.DIR");  // the call counted
    EXPECT_EQ(entry_field(scene.home(), "Card board", 15), "") << read_file(scene.home() + "/KESTROVA.DIR");
}

}  // namespace
