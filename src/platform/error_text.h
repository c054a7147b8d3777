// The system's own words for one of its error codes (errno on POSIX, GetLastError on
// Windows), as every platform call that gives an error_code returns it.
#pragma once

#include <string>

std::string platform_error_text(int error_code);
