// The pseudo-terminal is the test's own; its master is the relay's end of the line.
#include "lrzsz_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "port/serial_port.h"
#include "temp_dir.h"

// Lives on the heap at a fixed address, because the relay thread holds a reference to it until the
// destructor has joined the thread.
struct LrzszPeer::Impl {
    int master_ = -1;
    // Stays -1 when the near side is opened as COM1; the destructor tells the two cases apart by
    // it.
    int slave_ = -1;
    ChildProcess child_;
    int to_child_ = -1;    // child_'s pipes, for the relay
    int from_child_ = -1;
    std::string err_path_;
    std::atomic<bool> stop_{false};
    std::thread relay_;
    RelayNoise noise_;
    RelayClock *clock_ = nullptr;
    // Atomic because corrupted() may read it while the relay is still counting.
    std::atomic<long> corrupted_{0};
};

// The near side is opened or made raw before the program starts, so the program's first bytes meet
// a line that is ready. The relay starts last, when both pipes and the master exist.
LrzszPeer::LrzszPeer(const std::vector<std::string> &argv, const std::string &cwd, RelayNoise noise, bool on_port,
                     RelayClock *clock)
    : impl_(std::make_unique<Impl>())
{
    Impl &p = *impl_;
    p.noise_ = noise;
    p.clock_ = clock;
    int slave = -1;
    if (openpty(&p.master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    if (on_port) {
        setenv("KESTROVA_COM1", ttyname(slave), 1);
        if (!port_open(1))
            throw std::runtime_error(std::string("port_open: ") + port_error_text());
        // Closed after port_open, not before: a pseudo-terminal with no open slave reports a
        // hang-up at its master.
        close(slave);
    } else {
        struct termios raw {};
        tcgetattr(slave, &raw);
        // Raw mode turns off echo, line editing and character translation, which would change the
        // binary data.
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        p.slave_ = slave;
    }

    p.err_path_ = cwd + "/.peer-errors";
    ChildOptions options;
    options.argv = argv;
    options.cwd = cwd;
    options.in = ChildStream::pipe;
    options.out = ChildStream::pipe;
    options.err_file = p.err_path_;
    options.close_others = true;
    if (!p.child_.start(options))
        throw std::runtime_error("fork failed");
    p.to_child_ = p.child_.in();
    p.from_child_ = p.child_.out();
    // Without O_NONBLOCK a write to a full line could block the relay for good, and the
    // destructor's join with it.
    fcntl(p.master_, F_SETFL, fcntl(p.master_, F_GETFL) | O_NONBLOCK);
    p.relay_ = std::thread([&p] {
        unsigned char buf[65536];
        // Bytes from the line that the program has not taken yet.
        std::vector<unsigned char> pending;
        // Goes false at the end of the program's output or when it is killed; its poll entry is
        // then -1, which poll skips.
        bool child_open = true;
        // Runs on across reads: with every = 100 and two chunks of 60 bytes, the 40th byte of the
        // second is flipped.
        long counted = 0;
        long forwarded = 0;
        auto disturb = [&](unsigned char *data, ssize_t n, bool toward_kestrova) {
            if (p.noise_.every <= 0 || toward_kestrova != p.noise_.toward_kestrova)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (++counted % p.noise_.every == 0) {
                    // Flips a single bit: 0x41 becomes 0x45.
                    data[i] ^= 0x04;
                    ++p.corrupted_;
                }
            }
        };
        auto started = std::chrono::steady_clock::now();
        long taken = 0;
        // What the pace allows to be taken from the line now (all of the buffer unpaced).
        auto allowance = [&]() -> size_t {
            if (p.noise_.pace_toward_far <= 0)
                return sizeof buf;
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // At 1000 bytes a second, after 0.5 s with 450 taken, 50 more are allowed. The pace is
            // an average since the start, so an idle spell may be followed by a burst.
            long allowed = static_cast<long>(seconds * static_cast<double>(p.noise_.pace_toward_far)) - taken;
            return allowed <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(allowed), sizeof buf);
        };
        while (!p.stop_) {
            size_t may_take = allowance();
            // A closed pipe reports POLLHUP or POLLERR even unasked: leave out the ones not wanted.
            struct pollfd fds[3] = {{may_take > 0 ? p.master_ : -1, POLLIN, 0}, {child_open ? p.from_child_ : -1, POLLIN, 0},
                                    {pending.empty() ? -1 : p.to_child_, POLLOUT, 0}};
            // With the pace used up the line is not watched, so the shorter timeout brings the
            // allowance up for another look soon.
            if (poll(fds, 3, may_take > 0 ? 20 : 5) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                // What the pace holds back stays in the pseudo-terminal, so a sender on the near
                // side is slowed once its buffer fills.
                ssize_t n = read(p.master_, buf, may_take);
                if (n > 0)
                    taken += n;
                if (n > 0 && p.clock_ != nullptr && !p.clock_->far_sends)
                    p.clock_->note(n);
                if (n > 0 && p.to_child_ >= 0) {
                    disturb(buf, n, false);
                    pending.insert(pending.end(), buf, buf + n);
                }
            }
            if (!pending.empty() && (fds[2].revents & (POLLOUT | POLLERR))) {
                // A write may take just part of pending; the rest waits for the next round. When
                // the program has closed its input, EPIPE drops the bytes, as poll would otherwise
                // report the broken pipe each round.
                ssize_t n = write(p.to_child_, pending.data(), pending.size());
                if (n > 0)
                    pending.erase(pending.begin(), pending.begin() + n);
                else if (n < 0 && errno == EPIPE)
                    pending.clear();
            }
            // POLLHUP counts too: output left in the pipe is still read, and the read of 0 after
            // it ends this direction.
            if (child_open && (fds[1].revents & (POLLIN | POLLHUP))) {
                ssize_t n = read(p.from_child_, buf, sizeof buf);
                if (n > 0 && p.noise_.kill_after > 0 && forwarded + n >= p.noise_.kill_after) {
                    // With kill_after 1000, 900 forwarded and 300 just read, n becomes 100, and
                    // those 100 still reach the line. forwarded is below kill_after here, so n
                    // stays at least 1.
                    n = static_cast<ssize_t>(p.noise_.kill_after - forwarded);
                    p.child_.signal(SIGKILL);
                    child_open = false;  // what it had still written is lost with it
                }
                if (n > 0)
                    forwarded += n;
                if (n <= 0) {
                    child_open = false;
                } else {
                    if (p.clock_ != nullptr && p.clock_->far_sends)
                        p.clock_->note(n);
                    disturb(buf, n, true);
                    // The line may take a chunk in parts. Looking at stop_ each time lets the
                    // destructor end the relay even when nobody reads the near side.
                    for (ssize_t done = 0; done < n && !p.stop_;) {
                        ssize_t w = write(p.master_, buf + done, static_cast<size_t>(n - done));
                        if (w > 0)
                            done += w;
                        else {
                            struct pollfd out {p.master_, POLLOUT, 0};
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
    return impl_->child_.wait(timeout_ms);
}

std::string LrzszPeer::errors() const
{
    return read_file(impl_->err_path_);
}

long LrzszPeer::corrupted() const
{
    return impl_->corrupted_;
}

int LrzszPeer::slave() const
{
    return impl_->slave_;
}

// Asks for the CPU clock of the relay thread, which must not have been joined yet; 0 when the
// clock cannot be read.
double LrzszPeer::relay_cpu_seconds()
{
    clockid_t clock {};
    struct timespec used {};
    if (pthread_getcpuclockid(impl_->relay_.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The order matters: the relay keeps running during the wait so the program can finish its
// transfer, and it is joined before the descriptors it uses are closed.
LrzszPeer::~LrzszPeer()
{
    Impl &p = *impl_;
    wait(3000);
    p.stop_ = true;
    p.relay_.join();
    if (p.slave_ >= 0)
        close(p.slave_);
    else
        port_close();
    p.child_.close_streams();
    close(p.master_);
}
