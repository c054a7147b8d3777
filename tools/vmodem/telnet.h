// Telnet on the far side of a call, so the terminal program sees a plain 8-bit line:
// negotiation is answered here, IAC is doubled going out and undoubled coming in.
#pragma once

#include <cstdint>
#include <string>

enum class TelnetState { data, iac, option, sub, sub_iac, cr };

struct Telnet {
    TelnetState state = TelnetState::data;
    unsigned char verb = 0;     // WILL/WONT/DO/DONT being read
    bool us[256] = {};          // options we have enabled
    bool him[256] = {};         // options the far side has enabled
    std::string sub;            // subnegotiation being read
};

// The offers sent when the call is made (binary both ways, suppress go-ahead, window size).
void telnet_start(Telnet &t, std::string &to_remote);
// Bytes from the remote: data for the terminal goes to to_terminal, answers to to_remote.
void telnet_receive(Telnet &t, const char *data, size_t size, std::string &to_terminal, std::string &to_remote);
// Bytes from the terminal, escaped for the remote.
void telnet_send(const Telnet &t, const char *data, size_t size, std::string &to_remote);
