/*
 * Turns the terminal's bytes into modem commands and words the replies. command_line_feed gathers
 * a line, at_execute runs the text after "AT" from left to right, and result_text forms the
 * answer. Settings are changed in the ModemProfile at once, while dialling, answering, hanging up
 * and the like are only noted in AtOutcome for the caller to carry out. The profile's registers
 * are shared by both ends: S3 ends an incoming line and also closes each reply.
 */
#include "at_commands.h"

#include <cctype>
#include <cstdio>

namespace {

const char *verbal_text(Result r)
{
    switch (r) {
    case Result::ok: return "OK";
    case Result::connect: return "CONNECT";
    case Result::ring: return "RING";
    case Result::no_carrier: return "NO CARRIER";
    case Result::error: return "ERROR";
    case Result::no_dialtone: return "NO DIALTONE";
    case Result::busy: return "BUSY";
    case Result::no_answer: return "NO ANSWER";
    }
    return "ERROR";
}

// Reads an optional decimal argument at pos; none is 0.
int read_number(const std::string &s, size_t &pos, bool &present)
{
    // A missing number and a written 0 both give 0; only present tells them apart.
    int value = 0;
    present = false;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        present = true;
        // Further digits are consumed but not added, so value stays at or below 999999: it cannot
        // overflow and still fails the callers' range checks.
        if (value < 100000)
            value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    return value;
}

// Withdraws an action noted earlier on the line, such as a hang-up. Settings already changed and
// text already gathered stay: "E0X9" answers ERROR with echo off.
void fail(AtOutcome &out)
{
    out.result = Result::error;
    out.action = AtAction::none;
}

std::string crlf(const ModemProfile &p)
{
    std::string s;
    s.push_back(static_cast<char>(p.s[S_CR]));
    s.push_back(static_cast<char>(p.s[S_LF]));
    return s;
}

void show_profile(const ModemProfile &p, std::string &text)
{
    char line[160];
    std::snprintf(line, sizeof line, "E%d Q%d V%d X%d &C%d &D%d", p.echo ? 1 : 0, p.quiet ? 1 : 0,
                  p.verbal ? 1 : 0, p.x_level, p.carrier_mode, p.dtr_mode);
    text += crlf(p) + line + crlf(p);
    std::string regs;
    // Only S0 to S12 are listed; higher registers can be read with S?.
    for (int i = 0; i < 13; ++i) {
        std::snprintf(line, sizeof line, "S%02d:%03d ", i, p.s[i]);
        regs += line;
    }
    text += regs + crlf(p);
}

}  // namespace

// Starts from the struct's defaults, which leave all registers 0, then sets the ones that matter.
// Without this call S3 would be 0, and command_line_feed would end a line at a NUL byte instead of
// a carriage return.
void profile_factory(ModemProfile &p)
{
    p = ModemProfile{};
    p.s[S_AUTO_ANSWER] = 0;
    p.s[S_ESCAPE] = '+';
    p.s[S_CR] = '\r';
    p.s[S_LF] = '\n';
    p.s[S_BS] = 8;
    p.s[S_DIAL_WAIT] = 2;
    p.s[S_CARRIER_WAIT] = 50;
    p.s[S_COMMA_PAUSE] = 2;
    p.s[9] = 6;
    p.s[10] = 14;
    p.s[11] = 95;
    p.s[S_GUARD] = 50;
}

// Quiet wins over the other settings. A numeric reply is the code and S3 alone, so CONNECT is "1"
// without a speed; the factory profile at 2400 gives "CONNECT 2400" between two line ends.
std::string result_text(const ModemProfile &p, Result r, long speed)
{
    if (p.quiet)
        return "";
    std::string text;
    if (!p.verbal) {
        text = std::to_string(static_cast<int>(r));
        text.push_back(static_cast<char>(p.s[S_CR]));
        return text;
    }
    text = crlf(p);
    text += verbal_text(r);
    if (r == Result::connect && p.x_level > 0) {
        text += ' ';
        text += std::to_string(speed);
    }
    text += crlf(p);
    return text;
}

// Each command moves pos past its own letter and number, so commands need no separator. D, A, O
// and Z end the line and leave what follows unread; H goes on to the next command.
void at_execute(ModemProfile &p, const std::string &commands, AtOutcome &out)
{
    out = AtOutcome{};
    size_t pos = 0;
    const std::string &s = commands;
    while (pos < s.size()) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos++])));
        bool present = false;
        int n = 0;
        if (c == ' ')
            continue;
        switch (c) {
        // D takes the whole rest of the line: "DT5551;" gives dial "5551" with dial_stay set.
        // Trailing blanks go before the ';' test, so a blank after the semicolon does not hide it.
        case 'D': {
            std::string rest = s.substr(pos);
            size_t b = rest.find_first_not_of(' ');
            rest = b == std::string::npos ? "" : rest.substr(b);
            if (!rest.empty() && (std::toupper(static_cast<unsigned char>(rest[0])) == 'T' ||
                                  std::toupper(static_cast<unsigned char>(rest[0])) == 'P'))
                rest = rest.substr(1);
            while (!rest.empty() && rest.back() == ' ')
                rest.pop_back();
            if (rest.find('\x01') != std::string::npos)
                return fail(out);  // the line overflowed
            if (rest.size() == 1 && std::toupper(static_cast<unsigned char>(rest[0])) == 'L') {
                out.action = AtAction::redial;
                return;
            }
            if (!rest.empty() && rest.back() == ';') {
                out.dial_stay = true;
                rest.pop_back();
            }
            out.dial = rest;
            out.action = AtAction::dial;
            return;
        }
        case 'A':
            out.action = AtAction::answer;
            return;
        case 'O':
            // The number is read but has no effect: O1 acts like O0.
            read_number(s, pos, present);
            out.action = AtAction::online;
            return;
        case 'H':
            n = read_number(s, pos, present);
            if (n > 1)
                return fail(out);
            // H1 is accepted without an action.
            if (n == 0)
                out.action = AtAction::hang_up;
            break;
        // The profile is left as it is here; the caller acts on AtAction::reset.
        case 'Z':
            read_number(s, pos, present);
            out.action = AtAction::reset;
            return;
        case 'E':
        case 'V':
        case 'Q':
            // A bare letter counts as 0, so "E" turns echo off just as "E0" does.
            n = read_number(s, pos, present);
            if (n > 1)
                return fail(out);
            (c == 'E' ? p.echo : c == 'V' ? p.verbal : p.quiet) = n == 1;
            break;
        case 'X':
            n = read_number(s, pos, present);
            if (n > 4)
                return fail(out);
            p.x_level = n;
            break;
        case 'I':
            n = read_number(s, pos, present);
            if (n == 0)
                out.text += crlf(p) + "Kestrova virtual modem" + crlf(p);
            else if (n == 3)
                out.text += crlf(p) + "vmodem 1.1 (pseudo-terminal, TCP, telnet, exec)" + crlf(p);
            else if (n > 9)
                return fail(out);
            else
                out.text += crlf(p) + "000" + crlf(p);
            break;
        case 'S': {
            int reg = read_number(s, pos, present);
            // S needs a register number from 0 to 39; the bound keeps the index inside p.s.
            if (!present || reg >= kRegisterCount)
                return fail(out);
            if (pos < s.size() && s[pos] == '=') {
                ++pos;
                int value = read_number(s, pos, present);
                // Values stay within one byte, which the casts to char rely on and which lets
                // "%03d" fit its buffer. "S7=" without digits stores 0.
                if (value > 255)
                    return fail(out);
                p.s[reg] = value;
            } else if (pos < s.size() && s[pos] == '?') {
                ++pos;
                char value[8];
                std::snprintf(value, sizeof value, "%03d", p.s[reg]);
                out.text += crlf(p) + value + crlf(p);
            } else {
                return fail(out);
            }
            break;
        }
        // Speaker, volume, pulse/tone, and the like: accepted, nothing on a virtual line.
        case 'B': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W': case 'Y':
            // The number has to be consumed, or the 2 of "L2" would be taken as the next command
            // and fail.
            read_number(s, pos, present);
            break;
        case '&': {
            if (pos >= s.size())
                return fail(out);
            char a = static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos++])));
            n = read_number(s, pos, present);
            switch (a) {
            case 'C':
                if (n > 1)
                    return fail(out);
                p.carrier_mode = n;
                break;
            case 'D':
                if (n > 3)
                    return fail(out);
                p.dtr_mode = n;
                break;
            case 'F':
                // Acts in mid-line and undoes earlier settings: "E0&F" ends with echo on, "&FE0"
                // with echo off.
                profile_factory(p);
                break;
            case 'V':
                show_profile(p, out.text);
                break;
            case 'K': case 'Q': case 'S': case 'W': case 'Y': case 'B': case 'G': case 'J': case 'R': case 'T':
                break;
            default:
                return fail(out);
            }
            break;
        }
        case '\\':
        case '%':
            // \N3, %C1 and kin from common init strings: accepted.
            if (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos])))
                ++pos;
            read_number(s, pos, present);
            break;
        // The \x01 that command_line_feed leaves for an overlong line ends here too, which is how
        // that line gets its ERROR.
        default:
            return fail(out);
        }
    }
}

// The length of text is the state: empty waits for an A, one character waits for T or '/', and
// from two on the line is collected. After complete, text still holds the line, so the caller must
// clear it before feeding the next one.
LineEvent command_line_feed(CommandLine &line, const ModemProfile &p, char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (line.text.empty()) {
        line.overlong = false;
        if (c == 'A' || c == 'a')
            line.text.push_back(c);
        return LineEvent::none;
    }
    if (line.text.size() == 1) {
        if (c == '/') {
            line.text.clear();
            return LineEvent::repeat;
        }
        if (c == 'T' || c == 't') {
            line.text.push_back(c);
        } else if (c == 'A' || c == 'a') {
            // "AAT" still starts a command
        } else {
            line.text.clear();
        }
        return LineEvent::none;
    }
    // The line end and the erase character are tested before the control characters are dropped,
    // since both are normally below 0x20.
    if (u == static_cast<unsigned char>(p.s[S_CR])) {
        // Longer than any modem's buffer: the line is thrown away and answered ERROR,
        // whatever was erased after the buffer filled.
        if (line.overlong)
            line.text = "AT\x01";
        line.overlong = false;
        // An overlong line is remembered in its replaced form, so repeating it fails again.
        line.last = line.text;
        return LineEvent::complete;
    }
    // text holds at least two characters here, so pop_back has something to remove. Erasing the T
    // leaves "A", and the next byte is judged as the second one again.
    if (u == static_cast<unsigned char>(p.s[S_BS]) || u == 127) {
        if (!line.overlong)
            line.text.pop_back();
        return LineEvent::erase;
    }
    // Typed control characters are not stored, so a \x01 in text can only be the overflow mark.
    if (u < 0x20)
        return LineEvent::none;
    // The limit of 255 counts the "AT"; the next character only sets overlong.
    if (line.text.size() < 255)
        line.text.push_back(c);
    else
        line.overlong = true;
    return LineEvent::none;
}
