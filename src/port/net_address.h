// Directory numbers that are network addresses: telnet://host[:port] (23),
// ssh://[user@]host[:port] (22), tcp://host:port, and a bare host:port, which is telnet.
#pragma once

#include <cstddef>

// What the line is: a serial device, or one of the network connections.
enum class LineKind { serial, telnet, ssh, tcp };

constexpr size_t kNetHostMax = 255;
constexpr size_t kNetUserMax = 63;

struct NetAddress {
    LineKind kind;
    char user[kNetUserMax + 1];  // ssh only; empty for the login name
    char host[kNetHostMax + 1];  // without the brackets of an IPv6 literal
    int port;
};

// 1 when the text is a network address (in *out), 0 when it is a phone number for the
// modem, -1 when it is meant as an address but is not a valid one (the reason in why).
int net_address_parse(const char *text, NetAddress *out, char *why, size_t size);

// "TELNET", "SSH", "TCP" (the status line's word); "" for the serial line.
const char *line_kind_name(LineKind kind);
