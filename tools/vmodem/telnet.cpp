/*
 * Runs the Telnet protocol between the terminal and the remote, one byte at a time. telnet_start
 * resets the state and queues the opening offers, so it belongs before the other calls.
 * telnet_receive keeps its position in the Telnet state, so a command may be split across calls;
 * it hands options to negotiate and finished subnegotiations to subnegotiation, which append their
 * answers to to_remote. telnet_send escapes outgoing bytes, guided by the us flags that
 * negotiation changes.
 */
#include "telnet.h"

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24, OPT_NAWS = 31;
constexpr unsigned char TTYPE_IS = 0, TTYPE_SEND = 1;

void put_verb(std::string &out, unsigned char verb, unsigned char option)
{
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
}

// Options we agree to enable on our side when the far side sends DO; others get WONT. ECHO is
// missing here but present in he_may, so the remote may echo while we refuse to.
bool we_support(unsigned char option)
{
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_TTYPE || option == OPT_NAWS;
}

bool he_may(unsigned char option)
{
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_ECHO;
}

void send_window_size(std::string &out)
{
    // Width and height take two bytes each, high byte first: 0, 80 is 80 columns and 0, 25 is 25
    // rows. Neither holds 255, so no byte needs doubling.
    const unsigned char naws[] = {IAC, SB, OPT_NAWS, 0, 80, 0, 25, IAC, SE};
    out.append(reinterpret_cast<const char *>(naws), sizeof naws);
}

// Answers only changes of state, so two sides that both answer never loop.
void negotiate(Telnet &t, unsigned char verb, unsigned char option, std::string &to_remote)
{
    switch (verb) {
    case DO:
        if (!we_support(option)) {
            put_verb(to_remote, WONT, option);
        } else if (!t.us[option]) {
            t.us[option] = true;
            put_verb(to_remote, WILL, option);
        }
        // This sits outside the state check, so a repeated DO for the option gets the size again
        // although no second WILL goes out.
        if (option == OPT_NAWS && t.us[option])
            send_window_size(to_remote);
        break;
    case DONT:
        if (t.us[option]) {
            t.us[option] = false;
            put_verb(to_remote, WONT, option);
        }
        break;
    case WILL:
        if (!he_may(option)) {
            put_verb(to_remote, DONT, option);
        } else if (!t.him[option]) {
            t.him[option] = true;
            put_verb(to_remote, DO, option);
        }
        break;
    case WONT:
        if (t.him[option]) {
            t.him[option] = false;
            put_verb(to_remote, DONT, option);
        }
        break;
    default:
        break;
    }
}

void subnegotiation(const Telnet &t, std::string &to_remote)
{
    if (t.sub.size() >= 2 && static_cast<unsigned char>(t.sub[0]) == OPT_TTYPE &&
        static_cast<unsigned char>(t.sub[1]) == TTYPE_SEND) {
        const unsigned char head[] = {IAC, SB, OPT_TTYPE, TTYPE_IS};
        to_remote.append(reinterpret_cast<const char *>(head), sizeof head);
        to_remote += "ANSI";
        to_remote.push_back(static_cast<char>(IAC));
        to_remote.push_back(static_cast<char>(SE));
    }
}

}  // namespace

void telnet_start(Telnet &t, std::string &to_remote)
{
    t = Telnet{};
    // Offers count as enabled once answered; what the far side answers decides.
    t.us[OPT_BINARY] = t.us[OPT_SGA] = true;
    // With the flags set before an answer arrives, a DO or WILL that accepts an offer finds its
    // flag already true and draws no reply, while a DONT or WONT clears it and is confirmed.
    t.him[OPT_BINARY] = t.him[OPT_SGA] = true;
    put_verb(to_remote, WILL, OPT_BINARY);
    put_verb(to_remote, DO, OPT_BINARY);
    put_verb(to_remote, WILL, OPT_SGA);
    put_verb(to_remote, DO, OPT_SGA);
}

void telnet_receive(Telnet &t, const char *data, size_t size, std::string &to_terminal, std::string &to_remote)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        switch (t.state) {
        case TelnetState::cr:
            t.state = TelnetState::data;
            // CR NUL is a bare CR on a line that is not binary.
            if (c == 0 && !t.him[OPT_BINARY])
                break;
            [[fallthrough]];
        case TelnetState::data:
            if (c == IAC) {
                t.state = TelnetState::iac;
            } else {
                to_terminal.push_back(static_cast<char>(c));
                if (c == '\r')
                    t.state = TelnetState::cr;
            }
            break;
        case TelnetState::iac:
            if (c == IAC) {
                to_terminal.push_back(static_cast<char>(IAC));
                t.state = TelnetState::data;
            } else if (c >= WILL) {
                // WILL, WONT, DO and DONT are 251 to 254 and 255 was handled above, so exactly
                // these four get here and wait for their option byte.
                t.verb = c;
                t.state = TelnetState::option;
            } else if (c == SB) {
                t.sub.clear();
                t.state = TelnetState::sub;
            } else {
                t.state = TelnetState::data;  // NOP, GA, AYT and the like carry no data
            }
            break;
        case TelnetState::option:
            negotiate(t, t.verb, c, to_remote);
            t.state = TelnetState::data;
            break;
        case TelnetState::sub:
            // Bytes beyond 256 are dropped but still scanned, so the buffer stays bounded and the
            // closing IAC SE is still found.
            if (c == IAC)
                t.state = TelnetState::sub_iac;
            else if (t.sub.size() < 256)
                t.sub.push_back(static_cast<char>(c));
            break;
        case TelnetState::sub_iac:
            if (c == SE) {
                subnegotiation(t, to_remote);
                t.state = TelnetState::data;
            } else {
                if (c == IAC && t.sub.size() < 256)
                    t.sub.push_back(static_cast<char>(IAC));
                t.state = TelnetState::sub;
            }
            break;
        }
    }
}

void telnet_send(const Telnet &t, const char *data, size_t size, std::string &to_remote)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        to_remote.push_back(static_cast<char>(c));
        // With binary off, a CR goes out as CR NUL, so 13 becomes 13, 0; with binary on it stays
        // single. A 255 becomes 255, 255 in both modes.
        if (c == IAC)
            to_remote.push_back(static_cast<char>(IAC));
        else if (c == '\r' && !t.us[OPT_BINARY])
            to_remote.push_back('\0');
    }
}
