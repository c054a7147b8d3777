// The command line of the virtual modem.
#pragma once

#include <cstdint>
#include <string>

struct NoiseKinds {
    bool flip = true;       // one bit of the byte inverted
    bool drop = true;       // the byte lost
    bool duplicate = true;  // the byte arrives twice
};

struct VmodemOptions {
    std::string phonebook;       // empty: only host:port numbers can be dialled
    std::string link;            // a symbolic link to the device, made at start, removed at exit
    std::string log;             // empty: no log
    long speed = 115200;         // bit/s reported in CONNECT and used by the throttle
    bool throttle = false;       // pace the data to speed/10 bytes a second
    double noise_rate = 0.0;     // chance per byte of one corruption
    NoiseKinds noise_kinds;
    uint64_t seed = 1;
    long buffer = 65536;         // bytes held towards each side before that side's sender is not read
    bool help = false;
};

// Returns false with a message in error for an unknown option or a bad value.
bool options_parse(int argc, char **argv, VmodemOptions &options, std::string &error);
const char *options_usage();
