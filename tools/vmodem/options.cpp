#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool parse_long(const char *text, long low, long high, long &out)
{
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool parse_kinds(const std::string &text, NoiseKinds &kinds)
{
    kinds = NoiseKinds{false, false, false};
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (word == "flip")
            kinds.flip = true;
        else if (word == "drop")
            kinds.drop = true;
        else if (word == "dup")
            kinds.duplicate = true;
        else
            return false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

const char *options_usage()
{
    return "usage: vmodem [options]\n"
           "  --phonebook FILE   numbers to dial (number = tcp:host:port | telnet:host:port | exec:command)\n"
           "  --link PATH        also make PATH a symbolic link to the modem's device\n"
           "  --log FILE         log commands, calls and line events to FILE\n"
           "  --speed BPS        speed reported in CONNECT (default 115200)\n"
           "  --throttle         pace the data to the speed, as on a real line\n"
           "  --noise RATE       corrupt each byte with this chance (0 to 1)\n"
           "  --noise-kinds K    which corruptions: flip,drop,dup (default all three)\n"
           "  --seed N           seed of the noise (default 1)\n"
           "  --buffer BYTES     data held towards each side (default 65536)\n"
           "  --help             this text\n";
}

bool options_parse(int argc, char **argv, VmodemOptions &options, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char *&out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--throttle") {
            options.throttle = true;
        } else if (arg == "--phonebook") {
            if (!value(v))
                return false;
            options.phonebook = v;
        } else if (arg == "--link") {
            if (!value(v))
                return false;
            options.link = v;
        } else if (arg == "--log") {
            if (!value(v))
                return false;
            options.log = v;
        } else if (arg == "--speed") {
            if (!value(v))
                return false;
            if (!parse_long(v, 50, 10000000, options.speed)) {
                error = "--speed wants a number of bit/s from 50 to 10000000";
                return false;
            }
        } else if (arg == "--noise") {
            if (!value(v))
                return false;
            char *end = nullptr;
            options.noise_rate = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(options.noise_rate >= 0.0 && options.noise_rate <= 1.0)) {
                error = "--noise wants a rate from 0 to 1";
                return false;
            }
        } else if (arg == "--noise-kinds") {
            if (!value(v))
                return false;
            if (!parse_kinds(v, options.noise_kinds)) {
                error = "--noise-kinds wants a list of flip, drop and dup";
                return false;
            }
        } else if (arg == "--buffer") {
            if (!value(v))
                return false;
            if (!parse_long(v, 1, 16777216, options.buffer)) {
                error = "--buffer wants a number of bytes from 1 to 16777216";
                return false;
            }
        } else if (arg == "--seed") {
            if (!value(v))
                return false;
            errno = 0;
            char *end = nullptr;
            options.seed = std::strtoull(v, &end, 10);
            if (errno != 0 || end == v || *end != '\0') {
                error = "--seed wants a whole number";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}
