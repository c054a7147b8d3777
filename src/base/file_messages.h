// The texts that tell the user a file could not be used: the file and the system's reason.
#pragma once

#include <string>

// The system's reason for an error code ("No space left on device").
std::string error_reason(int error_code);

// "Unable to write /home/ada/.config/kestrova/KESTROVA.CFG: No space left on device"
std::string write_failure_text(const char *path, int error_code);
