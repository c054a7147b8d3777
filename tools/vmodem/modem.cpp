#include "modem.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "at_commands.h"
#include "connection.h"
#include "escape_guard.h"
#include "line_speed.h"
#include "log.h"
#include "noise.h"
#include "signals.h"
#include "port/telnet.h"
#include "throttle.h"

namespace {

enum class Mode { command, dialing, online };

constexpr size_t kReadChunk = 4096;
// A far side that takes nothing for this long while its queue is full is not reading at all:
// the terminal is read again (its data for the call dropped) so that +++ still gets through.
constexpr uint64_t kStallMs = 1000;

struct Modem {
    VmodemOptions options;
    PtyDevice *device = nullptr;
    const PhoneBook *book = nullptr;
    ModemProfile profile;
    CommandLine line;
    Mode mode = Mode::command;
    bool connected = false;      // a call is up (online, or in command mode after +++)
    bool dial_stay = false;
    std::string last_dial;
    Connection call;
    bool telnet = false;
    Telnet tn;
    EscapeGuard escape;
    Throttle to_terminal_pace, to_remote_pace;
    NoiseSource to_terminal_noise, to_remote_noise;
    std::string to_terminal;     // bytes waiting for the device
    std::string to_remote;       // bytes waiting for the call
    bool terminal_present = false;
    uint64_t remote_full_since = 0;   // when to_remote last filled up or drained a little; 0 not full
    uint64_t dropped_for_remote = 0;  // bytes dropped in the current stall
};

Modem modem;

uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t guard_ms()
{
    return static_cast<uint64_t>(modem.profile.s[S_GUARD]) * 20u;
}

void say(Result r)
{
    std::string text = result_text(modem.profile, r, modem.options.speed);
    vm_log("result %s", vm_log_bytes(text.data(), text.size()).c_str());
    modem.to_terminal += text;
}

void reset_line_state(uint64_t now)
{
    throttle_init(modem.to_terminal_pace, modem.options.throttle, modem.options.speed, now);
    throttle_init(modem.to_remote_pace, modem.options.throttle, modem.options.speed, now);
    noise_init(modem.to_terminal_noise, modem.options.noise_rate, modem.options.noise_kinds, modem.options.seed);
    noise_init(modem.to_remote_noise, modem.options.noise_rate, modem.options.noise_kinds, modem.options.seed + 1);
    escape_reset(modem.escape, now);
}

void hang_up(const char *why)
{
    if (modem.connected || modem.mode == Mode::dialing) {
        vm_log("hang-up (%s); noise damaged %llu bytes to the terminal, %llu to the far side", why,
               static_cast<unsigned long long>(modem.to_terminal_noise.damaged),
               static_cast<unsigned long long>(modem.to_remote_noise.damaged));
    }
    connection_close(modem.call);
    modem.connected = false;
    modem.mode = Mode::command;
    modem.to_remote.clear();
    modem.remote_full_since = 0;
}

// Beyond --buffer bytes waiting for a side, the other side is not read until it drains.
size_t queue_limit()
{
    return static_cast<size_t>(modem.options.buffer);
}

// What one read may take for a queue: no more than its room, so the queue never holds
// much beyond the limit however large the limit or the read.
size_t read_room(const std::string &queue)
{
    size_t limit = queue_limit();
    return queue.size() >= limit ? 0 : std::min(kReadChunk, limit - queue.size());
}

bool remote_full()
{
    return modem.to_remote.size() >= queue_limit();
}

bool remote_stalled(uint64_t now)
{
    return remote_full() && modem.remote_full_since != 0 && now - modem.remote_full_since >= kStallMs;
}

// Keeps the stall clock: started when the queue fills, restarted by any progress.
void note_remote_queue(size_t before, uint64_t now)
{
    if (!remote_full()) {
        if (modem.dropped_for_remote > 0)
            vm_log("the far side reads again; %llu bytes for it were dropped while it did not",
                   static_cast<unsigned long long>(modem.dropped_for_remote));
        modem.remote_full_since = 0;
        modem.dropped_for_remote = 0;
    } else if (modem.remote_full_since == 0 || modem.to_remote.size() < before) {
        modem.remote_full_since = now;
    }
}

void go_online(uint64_t now)
{
    modem.connected = true;
    reset_line_state(now);
    modem.telnet = modem.call.target.kind == TargetKind::telnet;
    if (modem.telnet)
        telnet_start(modem.tn, "ANSI", 80, 25, modem.to_remote);
    vm_log("connected to %s", target_text(modem.call.target).c_str());
    if (modem.dial_stay) {
        modem.mode = Mode::command;
        say(Result::ok);
    } else {
        modem.mode = Mode::online;
        say(Result::connect);
    }
}

void dial(const std::string &number, uint64_t now)
{
    if (modem.connected) {
        say(Result::error);
        return;
    }
    if (number.empty()) {
        say(Result::error);
        return;
    }
    modem.last_dial = number;
    Target target;
    if (!phonebook_lookup(*modem.book, number, target)) {
        vm_log("dial %s: not in the phone book and not host:port", number.c_str());
        say(Result::no_answer);
        return;
    }
    vm_log("dial %s -> %s", number.c_str(), target_text(target).c_str());
    vm_log("terminal line %ld bit/s", line_speed(modem.device->master));
    int wait_s = std::max(1, modem.profile.s[S_CARRIER_WAIT]);
    Result result = Result::no_carrier;
    std::string why;
    DialState state = connection_start(modem.call, target, modem.options.log, now + static_cast<uint64_t>(wait_s) * 1000u, result, why);
    if (state == DialState::failed) {
        vm_log("dial failed: %s", why.c_str());
        say(result);
    } else if (state == DialState::connected) {
        go_online(now);
    } else {
        modem.mode = Mode::dialing;
    }
}

void run_command_line(const std::string &text, uint64_t now)
{
    vm_log("command %s", vm_log_bytes(text.data(), text.size()).c_str());
    AtOutcome out;
    at_execute(modem.profile, text.substr(2), out);
    modem.to_terminal += out.text;
    if (out.result == Result::error) {
        say(Result::error);
        return;
    }
    switch (out.action) {
    case AtAction::none:
        say(Result::ok);
        break;
    case AtAction::dial:
        modem.dial_stay = out.dial_stay;
        dial(out.dial, now);
        break;
    case AtAction::redial:
        modem.dial_stay = false;
        if (modem.last_dial.empty())
            say(Result::error);
        else
            dial(modem.last_dial, now);
        break;
    case AtAction::answer:
        // Nothing rings on this line: there is no call to answer.
        say(Result::no_carrier);
        break;
    case AtAction::online:
        if (modem.connected) {
            modem.mode = Mode::online;
            escape_reset(modem.escape, now);
            say(Result::connect);
        } else {
            say(Result::no_carrier);
        }
        break;
    case AtAction::hang_up:
        hang_up("ATH");
        say(Result::ok);
        break;
    case AtAction::reset:
        hang_up("ATZ");
        profile_factory(modem.profile);
        say(Result::ok);
        break;
    }
}

void command_byte(char c, uint64_t now)
{
    LineEvent e = command_line_feed(modem.line, modem.profile, c);
    if (modem.profile.echo) {
        if (e == LineEvent::erase)
            modem.to_terminal += "\b \b";
        else
            modem.to_terminal.push_back(c);
    }
    if (e == LineEvent::complete) {
        std::string text = modem.line.text;
        modem.line.text.clear();
        run_command_line(text, now);
    } else if (e == LineEvent::repeat) {
        if (modem.line.last.empty())
            say(Result::error);
        else
            run_command_line(modem.line.last, now);
    }
}

void from_terminal(const char *data, size_t n, uint64_t now)
{
    for (size_t i = 0; i < n; ++i) {
        switch (modem.mode) {
        case Mode::dialing:
            // A key during the dial abandons it, as on a real modem; the LF of a CR LF
            // that ended the dial line is not a key.
            if (static_cast<unsigned char>(data[i]) == static_cast<unsigned char>(modem.profile.s[S_LF]))
                break;
            vm_log("dial abandoned by the terminal");
            hang_up("key during dial");
            say(Result::no_carrier);
            return;
        case Mode::command:
            command_byte(data[i], now);
            break;
        case Mode::online: {
            size_t start = i;
            unsigned char esc = static_cast<unsigned char>(modem.profile.s[S_ESCAPE]);
            for (; i < n; ++i)
                escape_feed(modem.escape, static_cast<unsigned char>(data[i]), esc, guard_ms(), now);
            if (remote_full()) {
                // Only read because the far side has stopped reading: what it would get is lost.
                if (modem.dropped_for_remote == 0)
                    vm_log("the far side is not reading: data for it is dropped");
                modem.dropped_for_remote += n - start;
                return;
            }
            std::string noisy;
            noise_apply(modem.to_remote_noise, data + start, n - start, noisy);
            size_t before = modem.to_remote.size();
            if (modem.telnet)
                telnet_send(modem.tn, noisy.data(), noisy.size(), modem.to_remote);
            else
                modem.to_remote += noisy;
            note_remote_queue(before, now);
            return;
        }
        }
    }
}

void from_remote(const char *data, size_t n, uint64_t now)
{
    std::string clean;
    size_t before = modem.to_remote.size();
    if (modem.telnet)
        telnet_receive(modem.tn, data, n, clean, modem.to_remote);
    else
        clean.assign(data, n);
    note_remote_queue(before, now);
    noise_apply(modem.to_terminal_noise, clean.data(), clean.size(), modem.to_terminal);
}

void carrier_lost(const char *why)
{
    hang_up(why);
    say(Result::no_carrier);
}

// The last close of the device is the terminal dropping DTR.
void terminal_went_away()
{
    vm_log("the terminal closed the device (DTR off), &D%d", modem.profile.dtr_mode);
    tcflush(modem.device->master, TCIOFLUSH);
    modem.to_terminal.clear();
    modem.line.text.clear();
    switch (modem.profile.dtr_mode) {
    case 0:
        break;
    case 1:
        if (modem.mode == Mode::online)
            modem.mode = Mode::command;
        break;
    case 2:
        hang_up("DTR off");
        break;
    default:
        hang_up("DTR off");
        profile_factory(modem.profile);
        break;
    }
    modem.to_terminal.clear();
}

void check_presence()
{
    pollfd p{modem.device->master, POLLIN, 0};
    poll(&p, 1, 0);
    bool present = (p.revents & POLLHUP) == 0;
    if (present && !modem.terminal_present)
        vm_log("the terminal opened the device");
    if (!present && modem.terminal_present)
        terminal_went_away();
    modem.terminal_present = present;
}

// Writes what the pace allows; false when the far side is gone.
bool flush_queue(int fd, std::string &queue, Throttle &pace, uint64_t now)
{
    if (queue.empty() || fd < 0)
        return true;
    size_t allowed = throttle_allow(pace, queue.size(), now);
    if (allowed == 0)
        return true;
    ssize_t n = write(fd, queue.data(), allowed);
    if (n > 0) {
        throttle_spend(pace, static_cast<size_t>(n));
        queue.erase(0, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

int min_timeout(int a, int b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

}  // namespace

int modem_run(const VmodemOptions &options, PtyDevice &device, const PhoneBook &book)
{
    modem = Modem{};
    modem.options = options;
    modem.device = &device;
    modem.book = &book;
    profile_factory(modem.profile);
    reset_line_state(now_ms());
    check_presence();

    while (!signals_stop_requested()) {
        uint64_t now = now_ms();
        if (!modem.terminal_present)
            check_presence();
        if (modem.mode == Mode::online && escape_due(modem.escape, guard_ms(), now)) {
            vm_log("escape to command mode");
            modem.mode = Mode::command;
            say(Result::ok);
        }
        if (modem.mode == Mode::dialing && now >= modem.call.deadline_ms) {
            vm_log("no answer within S7");
            hang_up("no answer");
            say(Result::no_answer);
        }
        if (!modem.terminal_present)
            modem.to_terminal.clear();
        if (remote_full() && modem.remote_full_since == 0)
            modem.remote_full_since = now;

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = pollfd{signals_fd(), POLLIN, 0};
        int dev_index = -1, call_index = -1;
        int timeout = -1;
        if (modem.terminal_present) {
            short ev = 0;
            if (modem.mode != Mode::online || !remote_full() || remote_stalled(now))
                ev |= POLLIN;
            else
                timeout = min_timeout(timeout, static_cast<int>(modem.remote_full_since + kStallMs - now));
            if (!modem.to_terminal.empty()) {
                int wait = throttle_wait_ms(modem.to_terminal_pace, now);
                if (wait <= 0)
                    ev |= POLLOUT;
                else
                    timeout = min_timeout(timeout, wait);
            }
            dev_index = static_cast<int>(count);
            fds[count++] = pollfd{device.master, ev, 0};  // its last close shows as POLLHUP
        } else {
            // Nothing signals the device being opened again: look every 100 ms.
            timeout = min_timeout(timeout, 100);
        }
        if (modem.call.fd >= 0 && (modem.mode == Mode::dialing || modem.connected)) {
            short ev = 0;
            if (modem.mode == Mode::dialing) {
                ev = POLLOUT;
            } else {
                // In command mode after +++ the far side's data waits in the socket; telnet
                // answers its negotiation, so it is not read while those answers cannot go.
                if (modem.mode == Mode::online && read_room(modem.to_terminal) > 0 &&
                    (!modem.telnet || !remote_full()))
                    ev |= POLLIN;
                if (!modem.to_remote.empty()) {
                    int wait = throttle_wait_ms(modem.to_remote_pace, now);
                    if (wait <= 0)
                        ev |= POLLOUT;
                    else
                        timeout = min_timeout(timeout, wait);
                }
            }
            call_index = static_cast<int>(count);
            fds[count++] = pollfd{modem.call.fd, ev, 0};
        }
        if (modem.mode == Mode::dialing)
            timeout = min_timeout(timeout, static_cast<int>(modem.call.deadline_ms - std::min(now, modem.call.deadline_ms)));
        if (modem.mode == Mode::online)
            timeout = min_timeout(timeout, escape_wait_ms(modem.escape, guard_ms(), now));

        int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        now = now_ms();
        if (fds[0].revents != 0)
            break;

        if (dev_index >= 0) {
            short rev = fds[dev_index].revents;
            if (rev & POLLHUP) {
                check_presence();
                continue;
            }
            if (rev & POLLIN) {
                char buf[kReadChunk];
                // Command mode and a stalled far side read whole chunks: nothing waits on them.
                size_t want = modem.mode == Mode::online && !remote_stalled(now) ? read_room(modem.to_remote) : sizeof buf;
                ssize_t n = read(device.master, buf, std::max<size_t>(want, 1));
                if (n > 0)
                    from_terminal(buf, static_cast<size_t>(n), now);
            }
            if (rev & POLLOUT)
                flush_queue(device.master, modem.to_terminal, modem.to_terminal_pace, now);
        }
        if (call_index >= 0 && modem.call.fd >= 0) {
            short rev = fds[call_index].revents;
            if (modem.mode == Mode::dialing) {
                if (rev != 0) {
                    Result result = Result::no_carrier;
                    std::string why;
                    DialState state = connection_progress(modem.call, result, why);
                    if (state == DialState::connected) {
                        go_online(now);
                    } else if (state == DialState::failed) {
                        vm_log("dial failed: %s", why.c_str());
                        modem.mode = Mode::command;
                        say(result);
                    }
                }
            } else {
                if (modem.mode != Mode::online && (rev & (POLLHUP | POLLERR))) {
                    vm_log("the far side ended the call");
                    carrier_lost("far side closed");
                } else if (rev & (POLLIN | POLLHUP | POLLERR)) {
                    char buf[kReadChunk];
                    // POLLIN was asked only with room; a hang-up is seen with any size.
                    ssize_t n = read(modem.call.fd, buf, std::max<size_t>(read_room(modem.to_terminal), 1));
                    if (n > 0) {
                        from_remote(buf, static_cast<size_t>(n), now);
                    } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        vm_log("the far side ended the call");
                        carrier_lost("far side closed");
                    }
                }
                size_t before = modem.to_remote.size();
                if (modem.connected && (rev & POLLOUT) &&
                    !flush_queue(modem.call.fd, modem.to_remote, modem.to_remote_pace, now)) {
                    vm_log("writing to the far side failed");
                    carrier_lost("write failed");
                }
                note_remote_queue(before, now);
            }
        }
    }
    vm_log("stopping");
    hang_up("modem stopped");
    return 0;
}
