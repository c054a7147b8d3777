/*
 * Formats a message, cut at 255 characters, and appends it with date and time to the log. Control
 * characters are escaped, so a message can't break into several lines.
 */
#include "base/file_handle.h"
#include "base/usage_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/helpers.h"
#include "platform/filesystem.h"

void usage_log_write(const char *file, const char *format, ...)
{
    if (file == nullptr || file[0] == '\0')
        return;
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    FileHandle f = FileHandle(platform_fopen_private(file, "ab"));
    // A log that cannot be opened drops the line without telling the caller.
    if (!f)
        return;
    char date[11];
    char time[9];
    date_text(date);
    time_text(time);
    fprintf(f.get(), "%s %s  %s\r\n", date, time, escape_controls(message).c_str());
}
