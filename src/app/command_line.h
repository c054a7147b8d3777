// The start-up switches: /Pn /Bnnn /Dn /N /Ffile /? /H, with '-' in place of '/' as well,
// "-b SPEED"; the GNU-style long options of a serial-console tool (--baud, --databits,
// --parity, --stopbits, --flow, --echo, --map, --init/--no-init, --log, --log-raw,
// --timestamps, --hex, --script), --help and --version; and the DEVICE argument, which may be a
// network address to call instead.
#pragma once

#include <string>

#include "port/line_map.h"

// What --flow asked for; `unset` keeps the settings' flow (a COMn run) or none (a DEVICE).
enum class FlowChoice { unset, none, hard, soft };

struct StartOptions {
    bool port_given = false;
    int port = 0;
    bool baud_given = false;
    int baud = 0;
    int dial_entry = 0;  // 1-based; 0 for none
    bool no_init = false;     // /N, --no-init
    bool force_init = false;  // --init: the init string even on a DEVICE
    std::string config_name;  // empty: the default settings file
    int data_bits = 0;        // 5-8; 0 when not given
    char parity = '\0';       // N E O M S; '\0' when not given
    int stop_bits = 0;        // 1 or 2; 0 when not given
    FlowChoice flow = FlowChoice::unset;
    bool echo = false;
    unsigned map = 0;         // LineMapFlag bits
    std::string log_path;     // --log: the screen as text
    std::string log_raw_path; // --log-raw: the bytes as they came
    bool timestamps = false;  // --timestamps
    bool hex = false;         // --hex
    std::string script_path;  // --script: the Lua script run once started
    bool show_help = false;      // /? /H --help
    bool show_version = false;   // --version
    // The first fault of the command line ("unknown option --frob", "bad value for
    // --parity: 'x'"), empty when none; the program exits 2 with it.
    std::string error;
    // This run's port device, as given (a later one replaces an earlier one); empty for none.
    std::string device;
    // A network address to call at start-up (telnet://, ssh://, tcp://, host:port), given
    // where the DEVICE stands; empty for none.
    std::string address;
};

// What /?, /H and --help print: the switches, the DEVICE argument and the long options.
extern const char kHelpText[];
// "Kestrova 1.1"
extern const char kVersionText[];

// Later switches of the same letter replace earlier ones. A DEVICE is an argument with a
// '/' after its first character ("/dev/ttyUSB0", "./ttyX"; never /F, whose value may be a
// path) or a name found under /dev ("ttyUSB0"); one that reads as a network address is
// the address. After "--" every argument is the DEVICE. Anything else is an error.
StartOptions command_line_parse(int argc, const char *const *argv);

// The DEVICE as the port layer takes it: "ttyUSB0" is /dev/ttyUSB0; anything else as given.
std::string command_line_device_path(const std::string &device);

// The /P and /B overrides, applied to the loaded settings.
void command_line_apply(const StartOptions &options);

// The line options (data bits, parity, stop bits, echo) into the session, after
// session_from_settings: they are this run's, never saved.
void command_line_apply_session(const StartOptions &options);
