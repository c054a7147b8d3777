// Telnet (RFC 854, 855) for whichever end of a call speaks it: Kestrova's network line and
// the virtual modem. Both ends see a plain 8-bit line: negotiation is answered here, IAC is
// doubled going out and undoubled coming in, CR NUL is a bare CR while not binary.
// Options kept: binary (856) both ways, suppress-go-ahead (858) both ways, echo (857) from
// the far side, terminal type (1091) and window size (1073) from this side; every other
// option is refused. Replies go out only for a change of state (RFC 1143), so two sides
// never loop, and a subnegotiation is kept to a bounded size whatever the far side sends.
#pragma once

#include <cstddef>
#include <string>

enum class TelnetState { data, iac, option, sub, sub_iac, cr };
// Each side of one option: off, on, or asked for by this side and not yet answered.
enum class TelnetOption : unsigned char { no, yes, want_yes };

constexpr size_t kTelnetSubMax = 256;
constexpr size_t kTelnetTerminalTypeMax = 40;

struct Telnet {
    TelnetState state = TelnetState::data;
    unsigned char verb = 0;             // WILL/WONT/DO/DONT being read
    TelnetOption us[256] = {};          // options this side performs
    TelnetOption him[256] = {};         // options the far side performs
    std::string sub;                    // subnegotiation being read, at most kTelnetSubMax
    bool sub_overflow = false;          // its rest is being skipped
    char terminal_type[kTelnetTerminalTypeMax + 1] = "ansi";
    int columns = 80;
    int rows = 24;
};

// Starts a call: the state cleared, the offers (binary and suppress-go-ahead both ways)
// appended to to_remote.
void telnet_start(Telnet &t, const char *terminal_type, int columns, int rows, std::string &to_remote);
// Bytes from the far side: data to to_terminal, answers to to_remote.
void telnet_receive(Telnet &t, const char *data, size_t size, std::string &to_terminal, std::string &to_remote);
// Bytes for the far side, escaped.
void telnet_send(const Telnet &t, const char *data, size_t size, std::string &to_remote);
// A new window size; sent at once when window size is agreed and the size changed.
void telnet_set_window(Telnet &t, int columns, int rows, std::string &to_remote);
// The name given when the far side asks next (cut to kTelnetTerminalTypeMax).
void telnet_set_terminal_type(Telnet &t, const char *terminal_type);

// Whether data goes each way in binary mode now.
bool telnet_binary_in(const Telnet &t);
bool telnet_binary_out(const Telnet &t);
// Whether the far side echoes what this side sends.
bool telnet_remote_echo(const Telnet &t);
