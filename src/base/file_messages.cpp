/*
 * Builds error sentences for the user; code 0 means no recorded reason, so the system is not
 * asked.
 */
#include "base/file_messages.h"

#include "platform/error_text.h"

std::string error_reason(int error_code)
{
    if (error_code == 0)
        return "unknown error";
    return platform_error_text(error_code);
}

std::string write_failure_text(const char *path, int error_code)
{
    return std::string("Unable to write ") + (path != nullptr ? path : "") + ": " + error_reason(error_code);
}
