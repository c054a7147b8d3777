// The start-up switches: /Pn /Bnnn /Dn /N /Ffile /? /H, with '-' in place of '/' as well.
#pragma once

#include <string>

struct StartOptions {
    bool show_usage = false;
    bool port_given = false;
    int port = 0;
    bool baud_given = false;
    int baud = 0;
    int dial_entry = 0;  // 1-based; 0 for none
    bool no_init = false;
    std::string config_name;  // empty: the default settings file
};

extern const char kUsageText[];

// Later switches of the same letter replace earlier ones; anything else is ignored.
StartOptions command_line_parse(int argc, const char *const *argv);

// The /P and /B overrides, applied to the loaded settings.
void command_line_apply(const StartOptions &options);
