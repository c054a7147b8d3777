#include "transfer_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/keyboard.h"
#include "key_script.h"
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
    if (memory_line.esc_at >= 0 && memory_line.pos == static_cast<size_t>(memory_line.esc_at) &&
        !memory_line.esc_given) {
        // The key comes while the line is quiet: this wait brings nothing.
        key_queue_put(Key::esc);
        memory_line.esc_given = true;
        return -1;
    }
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

// A script that has run out answers Esc, so a command can never hang a test.
KeyScript scripted_keys(ScriptEnd::esc);

}  // namespace

bool screen_seen(const std::string &text)
{
    return scripted_keys.seen_shows(text);
}

void key_script(const std::vector<int> &keys)
{
    scripted_keys.play(keys);
    int in_fd = -1, out_fd = -1;
    console_terminal_fds(&in_fd, &out_fd);
    scripted_keys.attach(in_fd, out_fd);
}

void key_script_end()
{
    scripted_keys.detach();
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
    key_script_end();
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
    return {mem_write, mem_get_byte, mem_read, mem_rx_count, mem_purge, nullptr, 100, nullptr};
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

LrzszPeer::LrzszPeer(const std::vector<std::string> &argv, const std::string &cwd, RelayNoise noise, bool on_port)
    : noise_(noise)
{
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    if (on_port) {
        setenv("KESTROVA_COM1", ttyname(slave), 1);
        if (!port_open(1))
            throw std::runtime_error(std::string("port_open: ") + port_error_text());
        close(slave);
    } else {
        struct termios raw {};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        slave_ = slave;
    }

    err_path_ = cwd + "/.peer-errors";
    ChildOptions options;
    options.argv = argv;
    options.cwd = cwd;
    options.in = ChildStream::pipe;
    options.out = ChildStream::pipe;
    options.err_file = err_path_;
    options.close_others = true;
    if (!child_.start(options))
        throw std::runtime_error("fork failed");
    to_child_ = child_.in();
    from_child_ = child_.out();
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
        auto started = std::chrono::steady_clock::now();
        long taken = 0;
        // What the pace allows to be taken from the line now (all of the buffer unpaced).
        auto allowance = [&]() -> size_t {
            if (noise_.pace_toward_far <= 0)
                return sizeof buf;
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            long allowed = static_cast<long>(seconds * static_cast<double>(noise_.pace_toward_far)) - taken;
            return allowed <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(allowed), sizeof buf);
        };
        while (!stop_) {
            size_t may_take = allowance();
            // A closed pipe reports POLLHUP or POLLERR even unasked: leave out the ones not wanted.
            struct pollfd fds[3] = {{may_take > 0 ? master_ : -1, POLLIN, 0}, {child_open ? from_child_ : -1, POLLIN, 0},
                                    {pending.empty() ? -1 : to_child_, POLLOUT, 0}};
            if (poll(fds, 3, may_take > 0 ? 20 : 5) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(master_, buf, may_take);
                if (n > 0)
                    taken += n;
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
                    child_.signal(SIGKILL);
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
    return child_.wait(timeout_ms);
}

double LrzszPeer::relay_cpu_seconds()
{
    clockid_t clock{};
    struct timespec used {};
    if (pthread_getcpuclockid(relay_.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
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
    if (slave_ >= 0)
        close(slave_);
    else
        port_close();
    child_.close_streams();
    close(master_);
}
