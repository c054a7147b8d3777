#include "transfer_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "port/serial_port.h"
#include "temp_dir.h"
#include "transfer/transfer_session.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem_frames.h"
#include "ui/transfer_window.h"

MemoryLine memory_line;

namespace {

int quiet_master = -1;
int quiet_slave = -1;

int mem_write(const unsigned char *data, int n)
{
    memory_line.output.insert(memory_line.output.end(), data, data + n);
    return n;
}

int mem_get_byte(int)
{
    if (memory_line.esc_at >= 0 && memory_line.pos == static_cast<size_t>(memory_line.esc_at))
        key_queue_put(Key::esc);
    if (memory_line.pos >= memory_line.input.size())
        return -1;
    return memory_line.input[memory_line.pos++];
}

int mem_read(unsigned char *dest, int max)
{
    int n = 0;
    while (n < max && memory_line.pos < memory_line.input.size())
        dest[n++] = memory_line.input[memory_line.pos++];
    return n;
}

int mem_rx_count()
{
    if (memory_line.esc_at >= 0 || memory_line.trickle)
        return 0;
    return static_cast<int>(memory_line.input.size() - memory_line.pos);
}

void mem_purge()
{
    if (memory_line.trickle || memory_line.keep_on_purge)
        return;
    memory_line.pos = memory_line.input.size();
}

std::vector<int> script_keys;
size_t script_next = 0;

void next_scripted_key()
{
    screens_seen.push_back(screen_text());
    // A script that has run out answers Esc, so a command can never hang a test.
    key_queue_put(script_next < script_keys.size() ? script_keys[script_next++] : Key::esc);
}

}  // namespace

std::vector<std::string> screens_seen;

std::string screen_text()
{
    std::string s;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x)
            s += static_cast<char>(shadow_screen.cells[y][x].ch);
        s += '\n';
    }
    return s;
}

bool screen_seen(const std::string &text)
{
    for (const std::string &s : screens_seen)
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}

void key_script(const std::vector<int> &keys)
{
    script_keys = keys;
    script_next = 0;
    screens_seen.clear();
    key_set_idle_hook(next_scripted_key);
}

void key_script_end()
{
    key_set_idle_hook(nullptr);
}

void transfer_test_setup()
{
    if (quiet_master < 0) {
        if (openpty(&quiet_master, &quiet_slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        console_use_terminal(quiet_slave, quiet_slave);
        signal(SIGPIPE, SIG_IGN);  // a peer that exits leaves its pipe closed
    }
    settings_defaults();
    session_from_settings();
    key_queue_reset();
    key_set_idle_hook(nullptr);
    zm_link_reset(transfer_port_line());
    xmodem_io_reset(transfer_port_line());
    memory_line = MemoryLine();
}

const TransferView *test_window()
{
    static TransferWindow window;
    static TransferView view;
    window = TransferWindow {};
    view = transfer_window_view(&window);
    return &view;
}

TransferRun test_run()
{
    TransferRun run = transfer_run_on_port();
    run.linger_percent = 0;
    return run;
}

TransferLine MemoryLine::line() const
{
    return {mem_write, mem_get_byte, mem_read, mem_rx_count, mem_purge, nullptr, 100};
}

void MemoryLine::install()
{
    zm_link.line = line();
    xmodem_io_reset(line());
}

void MemoryLine::feed(const std::string &bytes)
{
    input.insert(input.end(), bytes.begin(), bytes.end());
}

void MemoryLine::feed(const std::vector<unsigned char> &bytes)
{
    input.insert(input.end(), bytes.begin(), bytes.end());
}

std::vector<unsigned char> capture_output(void (*send)())
{
    MemoryLine saved = memory_line;
    TransferLine io = zm_link.line;
    memory_line.output.clear();
    memory_line.install();
    send();
    std::vector<unsigned char> out = memory_line.output;
    memory_line = saved;
    zm_link.line = io;
    return out;
}

LrzszPeer::LrzszPeer(const std::vector<std::string> &argv, const std::string &cwd, RelayNoise noise)
    : noise_(noise)
{
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    setenv("KESTROVA_COM1", ttyname(slave), 1);
    if (!port_open(1))
        throw std::runtime_error(std::string("port_open: ") + port_error_text());
    close(slave);

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    err_path_ = cwd + "/.peer-errors";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    relay_ = std::thread([this] {
        unsigned char buf[65536];
        // Bytes from the line that the program has not taken yet.
        std::vector<unsigned char> pending;
        bool child_open = true;
        long counted = 0;
        long forwarded = 0;
        auto disturb = [&](unsigned char *data, ssize_t n, bool toward_kestrova) {
            if (noise_.every <= 0 || toward_kestrova != noise_.toward_kestrova)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (++counted % noise_.every == 0) {
                    data[i] ^= 0x04;
                    ++corrupted_;
                }
            }
        };
        while (!stop_) {
            // A closed pipe reports POLLHUP or POLLERR even unasked: leave out the ones not wanted.
            struct pollfd fds[3] = {{master_, POLLIN, 0}, {child_open ? from_child_ : -1, POLLIN, 0},
                                    {pending.empty() ? -1 : to_child_, POLLOUT, 0}};
            if (poll(fds, 3, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0 && to_child_ >= 0) {
                    disturb(buf, n, false);
                    pending.insert(pending.end(), buf, buf + n);
                }
            }
            if (!pending.empty() && (fds[2].revents & (POLLOUT | POLLERR))) {
                ssize_t n = write(to_child_, pending.data(), pending.size());
                if (n > 0)
                    pending.erase(pending.begin(), pending.begin() + n);
                else if (n < 0 && errno == EPIPE)
                    pending.clear();
            }
            if (child_open && (fds[1].revents & (POLLIN | POLLHUP))) {
                ssize_t n = read(from_child_, buf, sizeof buf);
                if (n > 0 && noise_.kill_after > 0 && forwarded + n >= noise_.kill_after) {
                    n = static_cast<ssize_t>(noise_.kill_after - forwarded);
                    kill(pid_, SIGKILL);
                    child_open = false;  // what it had still written is lost with it
                }
                if (n > 0)
                    forwarded += n;
                if (n <= 0) {
                    child_open = false;
                } else {
                    disturb(buf, n, true);
                    for (ssize_t done = 0; done < n && !stop_;) {
                        ssize_t w = write(master_, buf + done, static_cast<size_t>(n - done));
                        if (w > 0)
                            done += w;
                        else {
                            struct pollfd out {master_, POLLOUT, 0};
                            poll(&out, 1, 10);
                        }
                    }
                }
            }
        }
    });
}

int LrzszPeer::wait(int timeout_ms)
{
    if (status_ != -2)
        return status_;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            status_ = -1;
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string LrzszPeer::errors() const
{
    return read_file(err_path_);
}

LrzszPeer::~LrzszPeer()
{
    wait(3000);
    stop_ = true;
    relay_.join();
    port_close();
    close(to_child_);
    close(from_child_);
    close(master_);
}
