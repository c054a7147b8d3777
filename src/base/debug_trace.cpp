/*
 * Formats trace messages and appends them to a file that is looked up and opened on first use. All
 * three entry points take the same mutex before they touch the stream or the lookup flag, so a
 * line is written whole before another thread can start its own.
 */
#include "base/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/file_handle.h"
#include "base/helpers.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/process_env.h"

namespace {

std::mutex trace_lock;     // one line at a time, and the one lookup
bool looked_up = false;
FileHandle trace_file;

// Call with trace_lock held.
void open_once()
{
    if (looked_up)
        return;
    // Set before the open, so an unset variable or a failed open is not tried again on later
    // calls.
    looked_up = true;
    std::string path = platform_getenv("KESTROVA_DEBUG");
    if (!path.empty())
        trace_file.reset(platform_fopen_private(path.c_str(), "a"));
}

}  // namespace

void debug_trace(const char *format, ...)
{
    std::lock_guard<std::mutex> hold(trace_lock);
    open_once();
    if (trace_file == nullptr)
        return;
    char message[1024];
    va_list args;
    va_start(args, format);
    // A message over 1023 characters is cut.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Names and data from the line may hold terminal controls: never written raw.
    fprintf(trace_file.get(), "%lu %s\n", static_cast<unsigned long>(platform_tick_ms()),
            escape_controls(message).c_str());
    fflush(trace_file.get());
}

int debug_trace_enabled()
{
    std::lock_guard<std::mutex> hold(trace_lock);
    open_once();
    return trace_file != nullptr ? 1 : 0;
}

void debug_trace_reset()
{
    std::lock_guard<std::mutex> hold(trace_lock);
    trace_file.reset();
    looked_up = false;
}
