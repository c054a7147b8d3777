#include "port/telnet.h"

#include <cstdio>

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

bool we_perform(unsigned char option)
{
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_TTYPE || option == OPT_NAWS;
}

bool he_may_perform(unsigned char option)
{
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_ECHO;
}

void put_sub_byte(std::string &out, unsigned char c)
{
    out.push_back(static_cast<char>(c));
    if (c == IAC)
        out.push_back(static_cast<char>(IAC));
}

void send_window_size(const Telnet &t, std::string &out)
{
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SB));
    out.push_back(static_cast<char>(OPT_NAWS));
    put_sub_byte(out, static_cast<unsigned char>((t.columns >> 8) & 0xFF));
    put_sub_byte(out, static_cast<unsigned char>(t.columns & 0xFF));
    put_sub_byte(out, static_cast<unsigned char>((t.rows >> 8) & 0xFF));
    put_sub_byte(out, static_cast<unsigned char>(t.rows & 0xFF));
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
}

// This side's option `option` is now on.
void us_enabled(const Telnet &t, unsigned char option, std::string &to_remote)
{
    if (option == OPT_NAWS)
        send_window_size(t, to_remote);
}

void negotiate(Telnet &t, unsigned char verb, unsigned char option, std::string &to_remote)
{
    TelnetOption &mine = t.us[option];
    TelnetOption &his = t.him[option];
    switch (verb) {
    case DO:
        if (mine == TelnetOption::want_yes) {
            mine = TelnetOption::yes;
            us_enabled(t, option, to_remote);
        } else if (mine == TelnetOption::no) {
            if (we_perform(option)) {
                mine = TelnetOption::yes;
                put_verb(to_remote, WILL, option);
                us_enabled(t, option, to_remote);
            } else {
                put_verb(to_remote, WONT, option);
            }
        }
        break;
    case DONT:
        if (mine == TelnetOption::yes)
            put_verb(to_remote, WONT, option);
        mine = TelnetOption::no;
        break;
    case WILL:
        if (his == TelnetOption::want_yes) {
            his = TelnetOption::yes;
        } else if (his == TelnetOption::no) {
            if (he_may_perform(option)) {
                his = TelnetOption::yes;
                put_verb(to_remote, DO, option);
            } else {
                put_verb(to_remote, DONT, option);
            }
        }
        break;
    case WONT:
        if (his == TelnetOption::yes)
            put_verb(to_remote, DONT, option);
        his = TelnetOption::no;
        break;
    default:
        break;
    }
}

void subnegotiation(const Telnet &t, std::string &to_remote)
{
    if (t.sub_overflow || t.sub.size() < 2)
        return;
    if (static_cast<unsigned char>(t.sub[0]) == OPT_TTYPE && static_cast<unsigned char>(t.sub[1]) == TTYPE_SEND &&
        t.us[OPT_TTYPE] == TelnetOption::yes) {
        const unsigned char head[] = {IAC, SB, OPT_TTYPE, TTYPE_IS};
        to_remote.append(reinterpret_cast<const char *>(head), sizeof head);
        for (const char *p = t.terminal_type; *p != '\0'; ++p)
            put_sub_byte(to_remote, static_cast<unsigned char>(*p));
        to_remote.push_back(static_cast<char>(IAC));
        to_remote.push_back(static_cast<char>(SE));
    }
}

void sub_keep(Telnet &t, unsigned char c)
{
    if (t.sub.size() < kTelnetSubMax)
        t.sub.push_back(static_cast<char>(c));
    else
        t.sub_overflow = true;
}

}  // namespace

void telnet_set_terminal_type(Telnet &t, const char *terminal_type)
{
    snprintf(t.terminal_type, sizeof t.terminal_type, "%s", terminal_type != nullptr ? terminal_type : "");
}

void telnet_start(Telnet &t, const char *terminal_type, int columns, int rows, std::string &to_remote)
{
    t = Telnet{};
    telnet_set_terminal_type(t, terminal_type);
    t.columns = columns;
    t.rows = rows;
    for (unsigned char option : {OPT_BINARY, OPT_SGA}) {
        t.us[option] = TelnetOption::want_yes;
        t.him[option] = TelnetOption::want_yes;
        put_verb(to_remote, WILL, option);
        put_verb(to_remote, DO, option);
    }
}

void telnet_set_window(Telnet &t, int columns, int rows, std::string &to_remote)
{
    if (columns == t.columns && rows == t.rows)
        return;
    t.columns = columns;
    t.rows = rows;
    if (t.us[OPT_NAWS] == TelnetOption::yes)
        send_window_size(t, to_remote);
}

bool telnet_binary_in(const Telnet &t)
{
    return t.him[OPT_BINARY] == TelnetOption::yes;
}

bool telnet_binary_out(const Telnet &t)
{
    return t.us[OPT_BINARY] == TelnetOption::yes;
}

bool telnet_remote_echo(const Telnet &t)
{
    return t.him[OPT_ECHO] == TelnetOption::yes;
}

void telnet_receive(Telnet &t, const char *data, size_t size, std::string &to_terminal, std::string &to_remote)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        switch (t.state) {
        case TelnetState::cr:
            t.state = TelnetState::data;
            // CR NUL is a bare CR on a line that is not binary.
            if (c == 0 && !telnet_binary_in(t))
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
                t.verb = c;
                t.state = TelnetState::option;
            } else if (c == SB) {
                t.sub.clear();
                t.sub_overflow = false;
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
            if (c == IAC)
                t.state = TelnetState::sub_iac;
            else
                sub_keep(t, c);
            break;
        case TelnetState::sub_iac:
            if (c == SE) {
                subnegotiation(t, to_remote);
                t.sub.clear();
                t.state = TelnetState::data;
            } else {
                if (c == IAC)
                    sub_keep(t, IAC);
                t.state = TelnetState::sub;
            }
            break;
        }
    }
}

void telnet_send(const Telnet &t, const char *data, size_t size, std::string &to_remote)
{
    bool binary = telnet_binary_out(t);
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        to_remote.push_back(static_cast<char>(c));
        if (c == IAC)
            to_remote.push_back(static_cast<char>(IAC));
        else if (c == '\r' && !binary)
            to_remote.push_back('\0');
    }
}
