#include "app/command_line.h"

#include "config/settings.h"
#include "base/helpers.h"
#include "port/net_address.h"

#include <cstring>

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "1.1"
#endif

const char kHelpText[] =
    "Usage: kestrova [options] [DEVICE | ADDRESS]\n"
    "A modem and serial-console communications program.\n\n"
    "  DEVICE  open this serial device (for example /dev/ttyUSB0 or ttyUSB0)\n"
    "          as this run's port; the settings are not changed\n"
    "  ADDRESS call telnet://host[:port], ssh://[user@]host[:port], tcp://host:port\n"
    "          or host:port at start-up, without a modem\n"
    "  /Pn     use serial port COMn\n"
    "  /Bnnn   port speed (300-115200)\n"
    "  /Dn     dial directory entry n at start-up\n"
    "  /N      do not send the modem init string\n"
    "  /Ffile  use another configuration file\n"
    "  /? /H --help  show this text\n"
    "  --version     show the program's version\n\n"
    "Switches may start with '-' as well as '/'. See kestrova(1).\n";

const char kVersionText[] = "Kestrova " KESTROVA_VERSION "\n";

namespace {

// "/dev/ttyUSB0" rather than the /D switch: a second '/' past the letter and one more
// character. /F keeps its own (its value may be a path).
bool is_absolute_device(const char *arg)
{
    if (arg[0] != '/' || arg[1] == '\0' || arg[1] == 'f' || arg[1] == 'F' || arg[2] == '\0')
        return false;
    return strchr(arg + 3, '/') != nullptr;
}

// A network address to call rather than a device, faulty ones too (the dialer says why).
bool is_address(const char *arg)
{
    NetAddress address{};
    char why[8];
    return net_address_parse(arg, &address, why, sizeof why) != 0;
}

}  // namespace

std::string command_line_device_path(const std::string &device)
{
    if (device.empty() || device.find('/') != std::string::npos)
        return device;
    return "/dev/" + device;
}

StartOptions command_line_parse(int argc, const char *const *argv)
{
    StartOptions options;
    bool only_devices = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg == nullptr || arg[0] == '\0')
            continue;
        if (only_devices || ((arg[0] != '/' && arg[0] != '-')) || is_absolute_device(arg)) {
            if (is_address(arg))
                options.address = arg;
            else
                options.device = arg;
            continue;
        }
        if (arg[1] == '\0')
            continue;
        if (arg[0] == '-' && arg[1] == '-') {
            if (arg[2] == '\0')
                only_devices = true;
            else if (strcmp(arg, "--help") == 0)
                options.show_help = true;
            else if (strcmp(arg, "--version") == 0)
                options.show_version = true;
            else if (options.bad_option.empty())
                options.bad_option = arg;
            continue;
        }
        const char *value = arg + 2;
        switch (arg[1]) {
        case '?':
        case 'h':
        case 'H':
            options.show_help = true;
            break;
        case 'p':
        case 'P':
            options.port_given = true;
            options.port = parse_int(value, 0);
            break;
        case 'b':
        case 'B':
            options.baud_given = true;
            options.baud = parse_int(value, 0);
            break;
        case 'd':
        case 'D':
            options.dial_entry = parse_int(value, 0);
            break;
        case 'n':
        case 'N':
            options.no_init = true;
            break;
        case 'f':
        case 'F':
            // A bare /F names no file; the default stays.
            options.config_name = value;
            break;
        default:
            break;
        }
    }
    return options;
}

void command_line_apply(const StartOptions &options)
{
    if (options.port_given && options.port >= 1 && options.port <= 99)
        settings.port = options.port;
    if (options.baud_given && options.baud >= 110)
        settings.baud = options.baud;
}
