// Running a Lua script: one at a time, in a Lua state of its own whose memory is capped
// (`scriptmem`) and whose instructions are counted, so that Esc ends even an endless loop.
// Its errors are shown in a box and written to the usage log, and the program goes on.
#pragma once

#include <string>

#include "script/script_host.h"

enum class ScriptOutcome {
    finished,   // ran to its end
    failed,     // a syntax or run-time error (error_text says where and what)
    stopped,    // Esc, or the program is ending
    exit,       // kestrova.exit(code): the program ends with exit_status
    busy,       // another script is running; this one was not started
};

struct ScriptResult {
    ScriptOutcome end = ScriptOutcome::finished;
    int exit_code = 0;
    // "name.lua, line 12: message" (or without the line when none is known).
    std::string error_text;
};

// Runs the file to its end. Errors are shown in a box and written to the usage log.
// already_received: what the far side sent just before (the bytes after a connect line),
// for the script's first expect; may be null.
ScriptResult script_run(const char *path, const ScriptHost &host, const std::string *already_received = nullptr);

// Whether a script is running, and its file's name (without the folder; "" when none).
bool script_running();
const char *script_running_name();
