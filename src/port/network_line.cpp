#include "port/network_line.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "port/telnet.h"

namespace {

constexpr char kNoCarrier[] = "\r\nNO CARRIER\r\n";
constexpr uint32_t kReplyTimeoutMs = 2000;

struct NetLine {
    NetDial *dial = nullptr;
    SshCall *ssh = nullptr;    // an SSH call: its handshake, then its thread
    char password[256] = "";
    NetAddress address{};
    int fd = -1;               // the connection, once dialled
    bool started = false;
    std::atomic<bool> closed{false};
    bool carrier_reported = false;  // reader thread only
    std::mutex lock;           // the telnet state and writes to the socket
    Telnet telnet;
    char address_text[kNetHostMax + kNetUserMax + 40] = "";
    int columns = 80;
    int rows = 24;
    int emulation = -1;
} line;

const char *terminal_type(int emulation)
{
    switch (emulation) {
    case emulation_tty:
        return "DUMB";
    case emulation_vt102:
        return "VT102";
    case emulation_vt52:
        return "VT52";
    default:
        return "ANSI";
    }
}

// Writes with line.lock held.
int write_locked(const std::string &bytes, uint32_t timeout_ms)
{
    if (bytes.empty())
        return 0;
    return net_write(line.fd, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()),
                     timeout_ms);
}

// The reader thread's read: what the far side sent, with telnet taken out.
int read_line(void *, int fd, unsigned char *dest, int max, int *error_code)
{
    int got = net_read(fd, dest, max, error_code);
    if (got < 0) {
        line.closed = true;
        if (line.carrier_reported)
            return -1;
        line.carrier_reported = true;
        int n = static_cast<int>(strlen(kNoCarrier));
        memcpy(dest, kNoCarrier, static_cast<size_t>(n < max ? n : max));
        return n < max ? n : max;
    }
    if (got == 0 || line.address.kind != LineKind::telnet)
        return got;
    std::string data;
    std::string replies;
    std::lock_guard<std::mutex> hold(line.lock);
    telnet_receive(line.telnet, reinterpret_cast<const char *>(dest), static_cast<size_t>(got), data, replies);
    // A far side that never reads loses its answers rather than stalling the reader.
    write_locked(replies, kReplyTimeoutMs);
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

void netline_dial(const NetAddress &address, const char *password)
{
    if (line.started)
        return;  // the call on the line ends first (port_end_network); the poll says failed
    netline_dial_cancel();
    line.address = address;
    format_address();
    snprintf(line.password, sizeof line.password, "%s", password != nullptr ? password : "");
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
            line.ssh = ssh_call_begin(fd, line.address, line.password, terminal_type(session.terminal), line.columns,
                                      line.rows);
            wipe_password();
            return ssh_progress(why, size, prompts);
        }
    }
    return state;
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
    line.carrier_reported = false;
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
        telnet_start(line.telnet, terminal_type(session.terminal), line.columns, line.rows, offers);
        write_locked(offers, kReplyTimeoutMs);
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

int netline_write(const unsigned char *data, int n, uint32_t timeout_ms)
{
    if (n <= 0 || line.fd < 0 || !line.started)
        return 0;
    std::lock_guard<std::mutex> hold(line.lock);
    if (line.address.kind != LineKind::telnet)
        return net_write(line.fd, data, n, timeout_ms) == n ? n : -1;
    std::string escaped;
    telnet_send(line.telnet, reinterpret_cast<const char *>(data), static_cast<size_t>(n), escaped);
    return write_locked(escaped, timeout_ms) >= 0 ? n : -1;
}

void netline_send_break()
{
    if (line.fd < 0 || !line.started || line.address.kind != LineKind::telnet)
        return;
    std::lock_guard<std::mutex> hold(line.lock);
    write_locked(std::string{'\xff', '\xf3'}, kReplyTimeoutMs);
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
    telnet_set_terminal_type(line.telnet, terminal_type(session.terminal));
    std::string update;
    telnet_set_window(line.telnet, columns, rows, update);
    write_locked(update, kReplyTimeoutMs);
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
}
