#include "port/network_line.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/debug_trace.h"
#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "port/telnet.h"

namespace {

// What the program says on its own (telnet's answers, a window size, a break) may wait
// this much for a far side that does not read; more is dropped, as a stale answer would be.
constexpr size_t kOwnBacklogMax = 16384;

struct NetLine {
    NetDial *dial = nullptr;
    SshCall *ssh = nullptr;    // an SSH call: its handshake, then its thread
    char password[256] = "";
    NetAddress address{};
    int fd = -1;               // the connection, once dialled
    bool started = false;
    bool refused = false;      // the last dial's host key or login was refused
    std::atomic<bool> closed{false};
    std::mutex lock;           // the telnet state, the waiting bytes and writes to the socket
    Telnet telnet;
    std::string waiting;       // bytes for the socket, escaped, not yet taken by it
    long own_dropped = 0;      // of our own bytes, since the call began
    char address_text[kNetHostMax + kNetUserMax + 40] = "";
    int columns = 80;
    int rows = 24;
    int emulation = -1;
    char terminal_type[kTelnetTerminalTypeMax + 1] = "";  // the entry's; empty: the emulation's
} line;

// The terminal type a host looks up in its terminfo, in the lower case terminfo names
// have: the entry whose capabilities the emulation draws. ANSI-BBS and AVATAR (a
// superset of it) are "ansi": its REP, tab stops back and forth and the PC glyphs of
// SGR 11 are drawn as the PC terminal programs drew them.
const char *terminal_type(int emulation)
{
    switch (emulation) {
    case emulation_tty:
        return "dumb";
    case emulation_vt102:
        return "vt102";
    case emulation_vt52:
        return "vt52";
    default:
        return "ansi";
    }
}

const char *call_terminal_type()
{
    return line.terminal_type[0] != '\0' ? line.terminal_type : terminal_type(session.terminal);
}

// With line.lock held: what waits goes out as far as the socket takes it now. -1 when the
// connection failed.
int send_waiting_locked()
{
    if (line.waiting.empty())
        return 0;
    int put = net_write_some(line.fd, reinterpret_cast<const unsigned char *>(line.waiting.data()),
                             static_cast<int>(line.waiting.size()));
    if (put < 0)
        return -1;
    line.waiting.erase(0, static_cast<size_t>(put));
    return 0;
}

// With line.lock held: bytes the program sends on its own, never waited for.
void send_own_locked(const std::string &bytes)
{
    if (bytes.empty())
        return;
    if (line.waiting.size() + bytes.size() > kOwnBacklogMax) {
        if (line.own_dropped++ == 0)
            debug_trace("the far side is not reading: telnet answers are dropped");
        return;
    }
    line.waiting += bytes;
    send_waiting_locked();
}

// The reader thread's read: what the far side sent, with telnet taken out. The end of the
// connection is the line's end; the main loop shows it once what came before is shown.
int read_line(void *, int fd, unsigned char *dest, int max, int *error_code)
{
    int got = net_read(fd, dest, max, error_code);
    if (got < 0) {
        line.closed = true;
        return -1;
    }
    if (got == 0 || line.address.kind != LineKind::telnet)
        return got;
    std::string data;
    std::string replies;
    std::lock_guard<std::mutex> hold(line.lock);
    telnet_receive(line.telnet, reinterpret_cast<const char *>(dest), static_cast<size_t>(got), data, replies);
    // A far side that never reads loses its answers rather than stalling the reader.
    send_own_locked(replies);
    memcpy(dest, data.data(), data.size());
    return static_cast<int>(data.size());
}

void format_address()
{
    const char *scheme = line.address.kind == LineKind::ssh ? "ssh" : line.address.kind == LineKind::tcp ? "tcp" : "telnet";
    bool v6 = strchr(line.address.host, ':') != nullptr;
    snprintf(line.address_text, sizeof line.address_text, "%s %s%s%s%s%s:%d", scheme, line.address.user,
             line.address.user[0] != '\0' ? "@" : "", v6 ? "[" : "", line.address.host, v6 ? "]" : "",
             line.address.port);
}

void wipe_password()
{
    volatile char *p = line.password;
    for (size_t i = 0; i < sizeof line.password; ++i)
        p[i] = '\0';
}

}  // namespace

void netline_dial(const NetAddress &address, const char *password, const char *entry_terminal_type)
{
    if (line.started)
        return;  // the call on the line ends first (port_end_network); the poll says failed
    netline_dial_cancel();
    line.refused = false;
    line.address = address;
    format_address();
    snprintf(line.password, sizeof line.password, "%s", password != nullptr ? password : "");
    snprintf(line.terminal_type, sizeof line.terminal_type, "%s",
             entry_terminal_type != nullptr ? entry_terminal_type : "");
    line.dial = net_dial_start(address.host, address.port);
}

namespace {

NetDialState ssh_progress(char *why, size_t size, const SshPrompts &prompts)
{
    switch (ssh_call_step(line.ssh, prompts, why, size)) {
    case SshStep::working:
        return NetDialState::pending;
    case SshStep::ready:
        return NetDialState::connected;
    case SshStep::failed:
        break;
    case SshStep::refused:
        line.refused = true;
        break;
    }
    ssh_call_end(line.ssh);
    line.ssh = nullptr;
    line.fd = -1;
    return NetDialState::failed;
}

}  // namespace

NetDialState netline_dial_poll(char *why, size_t size, const SshPrompts &prompts)
{
    if (size > 0)
        why[0] = '\0';
    if (line.ssh != nullptr && !line.started)
        return ssh_progress(why, size, prompts);
    if (line.fd >= 0 && !line.started)
        return NetDialState::connected;
    if (line.dial == nullptr) {
        snprintf(why, size, "no call is being made");
        return NetDialState::failed;
    }
    int fd = -1;
    NetDialState state = net_dial_poll(line.dial, &fd, why, size);
    if (state == NetDialState::connected && fd >= 0) {
        net_dial_end(line.dial);
        line.dial = nullptr;
        line.fd = fd;
        line.started = false;
        if (line.address.kind == LineKind::ssh) {
            line.ssh = ssh_call_begin(fd, line.address, line.password, call_terminal_type(), line.columns,
                                      line.rows);
            wipe_password();
            return ssh_progress(why, size, prompts);
        }
    }
    return state;
}

bool netline_dial_refused()
{
    return line.refused;
}

void netline_dial_cancel()
{
    net_dial_end(line.dial);
    line.dial = nullptr;
    wipe_password();
    if (line.fd >= 0 && !line.started) {
        if (line.ssh != nullptr)
            ssh_call_end(line.ssh);  // it owns the socket
        else
            net_close(line.fd);
        line.ssh = nullptr;
        line.fd = -1;
    }
}

int netline_start(LineSource *source)
{
    if (line.fd < 0 || line.started)
        return 0;
    line.started = true;
    line.closed = false;
    line.waiting.clear();
    line.own_dropped = 0;
    line.emulation = session.terminal;
    if (line.ssh != nullptr) {
        int pair_end = -1;
        if (!ssh_call_run(line.ssh, &pair_end)) {
            line.started = false;
            return 0;
        }
        line.fd = pair_end;  // the socket itself stays the SSH call's
    }
    std::lock_guard<std::mutex> hold(line.lock);
    if (line.address.kind == LineKind::telnet) {
        std::string offers;
        telnet_start(line.telnet, call_terminal_type(), line.columns, line.rows, offers);
        send_own_locked(offers);
    }
    *source = LineSource{line.fd, read_line, nullptr, false};
    return 1;
}

LineKind netline_kind()
{
    return line.address.kind;
}

const char *netline_address_text()
{
    return line.address_text;
}

int netline_write_some(const unsigned char *data, int n)
{
    if (n <= 0 || line.fd < 0 || !line.started)
        return 0;
    std::lock_guard<std::mutex> hold(line.lock);
    if (send_waiting_locked() < 0)
        return -1;
    if (!line.waiting.empty())
        return 0;
    if (line.address.kind == LineKind::telnet)
        telnet_send(line.telnet, reinterpret_cast<const char *>(data), static_cast<size_t>(n), line.waiting);
    else
        line.waiting.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(n));
    return send_waiting_locked() < 0 ? -1 : n;
}

int netline_flush()
{
    if (line.fd < 0 || !line.started)
        return 0;
    std::lock_guard<std::mutex> hold(line.lock);
    if (send_waiting_locked() < 0)
        return -1;
    return static_cast<int>(line.waiting.size());
}

int netline_wait_writable(int timeout_ms)
{
    if (line.fd < 0 || !line.started)
        return 0;
    return net_wait_writable(line.fd, timeout_ms);
}

void netline_send_break()
{
    if (line.fd < 0 || !line.started || line.address.kind != LineKind::telnet)
        return;
    std::lock_guard<std::mutex> hold(line.lock);
    send_own_locked(std::string{'\xff', '\xf3'});
}

int netline_alive()
{
    return line.fd >= 0 && line.started && !line.closed ? 1 : 0;
}

void netline_set_window(int columns, int rows)
{
    bool changed = columns != line.columns || rows != line.rows || session.terminal != line.emulation;
    line.columns = columns;
    line.rows = rows;
    line.emulation = session.terminal;
    if (!changed || line.fd < 0 || !line.started)
        return;
    if (line.ssh != nullptr)
        ssh_call_set_window(line.ssh, columns, rows);
    if (line.address.kind != LineKind::telnet)
        return;
    std::lock_guard<std::mutex> hold(line.lock);
    telnet_set_terminal_type(line.telnet, call_terminal_type());
    std::string update;
    telnet_set_window(line.telnet, columns, rows, update);
    send_own_locked(update);
}

void netline_close()
{
    netline_dial_cancel();
    if (line.fd >= 0)
        net_close(line.fd);
    ssh_call_end(line.ssh);
    line.ssh = nullptr;
    line.fd = -1;
    line.started = false;
    line.closed = true;
    std::lock_guard<std::mutex> hold(line.lock);
    line.waiting.clear();
}
