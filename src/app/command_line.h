// The start-up switches: /Pn /Bnnn /Dn /N /Ffile /? /H, with '-' in place of '/' as well;
// the GNU-style --help and --version; and the DEVICE argument, which may be a network
// address to call instead.
#pragma once

#include <string>

struct StartOptions {
    bool port_given = false;
    int port = 0;
    bool baud_given = false;
    int baud = 0;
    int dial_entry = 0;  // 1-based; 0 for none
    bool no_init = false;
    std::string config_name;  // empty: the default settings file
    bool show_help = false;      // /? /H --help
    bool show_version = false;   // --version
    std::string bad_option;      // the first unknown --option, empty when none
    // This run's port device, as given (a later one replaces an earlier one); empty for none.
    std::string device;
    // A network address to call at start-up (telnet://, ssh://, tcp://, host:port), given
    // where the DEVICE stands; empty for none.
    std::string address;
};

// What /?, /H and --help print: the switches, the DEVICE argument and the GNU-style options.
extern const char kHelpText[];
// "Kestrova 1.1"
extern const char kVersionText[];

// Later switches of the same letter replace earlier ones; switches of other letters are
// ignored. An argument that is not a switch, or that starts with '/' and holds another '/'
// after its letter and one more character ("/dev/ttyUSB0", though never /F, whose value
// may be a path), is the DEVICE; a bare name without '/' means /dev/<name>. After "--"
// every argument is the DEVICE. A DEVICE that reads as a network address is the address.
StartOptions command_line_parse(int argc, const char *const *argv);

// The DEVICE as the port layer takes it: "ttyUSB0" is /dev/ttyUSB0; anything else as given.
std::string command_line_device_path(const std::string &device);

// The /P and /B overrides, applied to the loaded settings.
void command_line_apply(const StartOptions &options);
