#include "app/command_line.h"

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "base/helpers.h"
#include "platform/process_env.h"
#include "port/net_address.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "1.1"
#endif

const char kHelpText[] =
    "Usage: kestrova [options] [DEVICE | ADDRESS]\n"
    "A modem and serial-console communications program.\n\n"
    "  DEVICE  open this serial device (for example /dev/ttyUSB0, ./ttyX, or ttyUSB0\n"
    "          when /dev holds it) as a direct line: no modem strings, no flow\n"
    "          control unless asked; the settings are not changed\n"
    "  ADDRESS call telnet://host[:port], ssh://[user@]host[:port], tcp://host:port\n"
    "          or host:port at start-up, without a modem\n\n"
    "  /Pn                use serial port COMn (1-99)\n"
    "  /Bnnn, -b nnn      port speed (50-4000000)\n"
    "  /Dn                dial directory entry n at start-up\n"
    "  /N, --no-init      do not send the modem init string\n"
    "  /Ffile             use another configuration file\n"
    "  --baud N           port speed, as /B\n"
    "  --databits 5-8     data bits\n"
    "  --parity none|even|odd|mark|space\n"
    "  --stopbits 1|2     stop bits\n"
    "  --flow none|hard|soft  flow control\n"
    "  --echo             show what is typed (local echo)\n"
    "  --map FLAGS        comma-separated: ICRNL INLCR IGNCR (received),\n"
    "                     OCRNL ONLCRNL ODELBS (sent)\n"
    "  --init             send the init string on a DEVICE too\n"
    "  --log FILE         write what the screen shows to FILE, as text\n"
    "  --log-raw FILE     write the received bytes to FILE as they came\n"
    "  --timestamps       stamp each line of --log and of the capture\n"
    "  --hex              start in the hex view\n"
    "  --script FILE      run the Lua script FILE once started (after the call, when\n"
    "                     an ADDRESS is given)\n"
    "  /? /H --help       show this text\n"
    "  --version          show the program's version\n\n"
    "Switches may start with '-' as well as '/', in either case; a long option's value\n"
    "may follow as the next argument or after '='. Faults exit with status 2.\n"
    "See kestrova(1).\n";

const char kVersionText[] = "Kestrova " KESTROVA_VERSION "\n";

namespace {

// A DEVICE by its form: a '/' after the first character ("/dev/ttyUSB0", "./ttyX"), though
// /F keeps its own (its value may be a path).
bool has_device_slash(const char *arg)
{
    if ((arg[0] == '/' || arg[0] == '-') && (arg[1] == 'f' || arg[1] == 'F'))
        return false;
    if (arg[0] == '-' && arg[1] == '-')
        return false;
    return strchr(arg + 1, '/') != nullptr;
}

// "ttyUSB0" when /dev (under KESTROVA_DEVICE_ROOT in tests) holds it.
bool is_dev_name(const char *arg)
{
    if (arg[0] == '-' || arg[0] == '/' || strchr(arg, '/') != nullptr)
        return false;
    std::string path = platform_getenv("KESTROVA_DEVICE_ROOT") + "/dev/" + arg;
    return file_exists(path.c_str()) != 0;
}

// A network address to call rather than a device, faulty ones too (the dialer says why).
bool is_address(const char *arg)
{
    NetAddress address{};
    char why[8];
    return net_address_parse(arg, &address, why, sizeof why) != 0;
}

// A whole decimal number within [low, high]; nothing else.
bool whole_number(const char *text, long low, long high, long *out)
{
    if (text == nullptr || !isdigit(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool same_word(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

struct MapName {
    const char *name;
    unsigned flag;
};
constexpr MapName kMapNames[] = {
    {"ICRNL", kMapIcrnl}, {"INLCR", kMapInlcr},     {"IGNCR", kMapIgncr},
    {"OCRNL", kMapOcrnl}, {"ONLCRNL", kMapOnlcrnl}, {"ODELBS", kMapOdelbs},
};

// The --map list into flags; the first name not taken in *bad.
bool parse_map(const std::string &list, unsigned *flags, std::string *bad)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool found = false;
        for (const MapName &m : kMapNames)
            if (name == m.name) {
                *flags |= m.flag;
                found = true;
            }
        if (!found) {
            *bad = name;
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

class Parser {
  public:
    Parser(int argc, const char *const *argv) : argc_(argc), argv_(argv) {}

    StartOptions run()
    {
        for (i_ = 1; i_ < argc_ && o_.error.empty(); ++i_) {
            const char *arg = argv_[i_];
            if (arg == nullptr || arg[0] == '\0')
                continue;
            if (only_devices_) {
                o_.device = arg;
                continue;
            }
            if (arg[0] != '-' && arg[0] != '/' && is_address(arg)) {
                o_.address = arg;
                continue;
            }
            if (has_device_slash(arg) || is_dev_name(arg)) {
                o_.device = arg;
                continue;
            }
            if (arg[0] == '-' && arg[1] == '-')
                long_option(arg);
            else if ((arg[0] == '-' || arg[0] == '/') && arg[1] != '\0')
                switch_letter(arg);
            else
                fail("no such device or address: " + std::string(arg));
        }
        return o_;
    }

  private:
    void fail(const std::string &why)
    {
        if (o_.error.empty())
            o_.error = why;
    }

    // The value of the option at i_: after '=' or the next argument; nullptr (and the
    // fault said) when there is none.
    const char *value_of(const std::string &name, const char *inline_value)
    {
        if (inline_value != nullptr)
            return inline_value;
        if (i_ + 1 < argc_ && argv_[i_ + 1] != nullptr)
            return argv_[++i_];
        fail("option " + name + " needs a value");
        return nullptr;
    }

    void bad_value(const std::string &name, const char *value)
    {
        fail("bad value for " + name + ": '" + std::string(value) + "'");
    }

    void set_speed(const std::string &name, const char *value)
    {
        long speed = 0;
        if (!whole_number(value, kLineSpeedMin, kLineSpeedMax, &speed))
            return bad_value(name, value);
        o_.baud_given = true;
        o_.baud = static_cast<int>(speed);
    }

    void long_option(const char *arg)
    {
        if (arg[2] == '\0') {
            only_devices_ = true;
            return;
        }
        std::string name = arg;
        const char *inline_value = nullptr;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            inline_value = arg + eq + 1;
            name.resize(eq);
        }
        auto flag = [&](bool *field) {
            if (inline_value != nullptr)
                return fail("option " + name + " takes no value");
            *field = true;
        };
        if (name == "--help")
            flag(&o_.show_help);
        else if (name == "--version")
            flag(&o_.show_version);
        else if (name == "--echo")
            flag(&o_.echo);
        else if (name == "--init")
            flag(&o_.force_init);
        else if (name == "--no-init")
            flag(&o_.no_init);
        else if (name == "--timestamps")
            flag(&o_.timestamps);
        else if (name == "--hex")
            flag(&o_.hex);
        else if (name == "--baud") {
            if (const char *v = value_of(name, inline_value))
                set_speed(name, v);
        } else if (name == "--databits") {
            long bits = 0;
            if (const char *v = value_of(name, inline_value)) {
                if (whole_number(v, 5, 8, &bits))
                    o_.data_bits = static_cast<int>(bits);
                else
                    bad_value(name, v);
            }
        } else if (name == "--stopbits") {
            long bits = 0;
            if (const char *v = value_of(name, inline_value)) {
                if (whole_number(v, 1, 2, &bits))
                    o_.stop_bits = static_cast<int>(bits);
                else
                    bad_value(name, v);
            }
        } else if (name == "--parity") {
            if (const char *v = value_of(name, inline_value)) {
                static const char *const kNames[] = {"none", "even", "odd", "mark", "space"};
                o_.parity = '\0';
                for (int p = 0; p < 5; ++p)
                    if (same_word(v, kNames[p]))
                        o_.parity = "NEOMS"[p];
                if (o_.parity == '\0')
                    bad_value(name, v);
            }
        } else if (name == "--flow") {
            if (const char *v = value_of(name, inline_value)) {
                if (same_word(v, "none"))
                    o_.flow = FlowChoice::none;
                else if (same_word(v, "hard"))
                    o_.flow = FlowChoice::hard;
                else if (same_word(v, "soft"))
                    o_.flow = FlowChoice::soft;
                else
                    bad_value(name, v);
            }
        } else if (name == "--map") {
            if (const char *v = value_of(name, inline_value)) {
                std::string bad;
                if (!parse_map(v, &o_.map, &bad))
                    fail("--map: unknown flag '" + bad + "'");
            }
        } else if (name == "--script") {
            if (const char *v = value_of(name, inline_value)) {
                if (v[0] == '\0')
                    bad_value(name, v);
                else
                    o_.script_path = v;
            }
        } else if (name == "--log" || name == "--log-raw") {
            if (const char *v = value_of(name, inline_value)) {
                if (v[0] == '\0')
                    bad_value(name, v);
                else
                    (name == "--log" ? o_.log_path : o_.log_raw_path) = v;
            }
        } else {
            fail("unknown option " + name);
        }
    }

    void switch_letter(const char *arg)
    {
        const char *value = arg + 2;
        std::string shown(arg, 2);
        long number = 0;
        switch (arg[1]) {
        case '?':
        case 'h':
        case 'H':
            if (*value != '\0')
                return fail("unknown switch " + std::string(arg));
            o_.show_help = true;
            break;
        case 'p':
        case 'P':
            if (!whole_number(value, 1, 99, &number))
                return bad_value(shown, value);
            o_.port_given = true;
            o_.port = static_cast<int>(number);
            break;
        case 'b':
        case 'B':
            if (*value == '\0') {
                if (const char *v = value_of(shown, nullptr))
                    set_speed(shown, v);
            } else {
                set_speed(shown, value);
            }
            break;
        case 'd':
        case 'D':
            if (!whole_number(value, 1, 9999, &number))
                return bad_value(shown, value);
            o_.dial_entry = static_cast<int>(number);
            break;
        case 'n':
        case 'N':
            if (*value != '\0')
                return fail("unknown switch " + std::string(arg));
            o_.no_init = true;
            break;
        case 'f':
        case 'F':
            // A bare /F names no file; the default stays.
            o_.config_name = value;
            break;
        default:
            fail("unknown switch " + shown);
            break;
        }
    }

    int argc_;
    const char *const *argv_;
    int i_ = 1;
    bool only_devices_ = false;
    StartOptions o_;
};

}  // namespace

std::string command_line_device_path(const std::string &device)
{
    if (device.empty() || device.find('/') != std::string::npos)
        return device;
    return "/dev/" + device;
}

StartOptions command_line_parse(int argc, const char *const *argv)
{
    return Parser(argc, argv).run();
}

void command_line_apply(const StartOptions &options)
{
    if (options.port_given)
        settings.port = options.port;
    if (options.baud_given)
        settings.baud = options.baud;
}

void command_line_apply_session(const StartOptions &options)
{
    if (options.data_bits != 0)
        session.data = options.data_bits;
    if (options.parity != '\0')
        session.parity = options.parity;
    if (options.stop_bits != 0)
        session.stop = options.stop_bits;
    if (options.echo)
        session.echo = 1;
}
