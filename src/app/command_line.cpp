#include "app/command_line.h"

#include "config/settings.h"
#include "base/helpers.h"

const char kUsageText[] =
    "KESTROVA [options]\n\n"
    "  /Pn     use serial port COMn\n"
    "  /Bnnn   port speed (300-115200)\n"
    "  /Dn     dial directory entry n at start-up\n"
    "  /N      do not send the modem init string\n"
    "  /Ffile  use another configuration file\n";

StartOptions command_line_parse(int argc, const char *const *argv)
{
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg == nullptr || (arg[0] != '/' && arg[0] != '-') || arg[1] == '\0')
            continue;
        const char *value = arg + 2;
        switch (arg[1]) {
        case '?':
        case 'h':
        case 'H':
            options.show_usage = true;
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
