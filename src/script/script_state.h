// The running script's state, shared by the engine, the API and the waits. Lua's errors
// unwind with longjmp: the functions Lua calls raise errors only where no C++ object with a
// destructor lives in their frame, which is why what they keep is here rather than local.
#pragma once

#include <cstddef>
#include <string>

#include <lua.hpp>

#include "script/script_host.h"

struct ScriptState {
    lua_State *lua = nullptr;
    ScriptHost host;
    std::string name;        // the file's name without its folder
    bool stop = false;       // Esc or the program's end: the script ends at its next step
    bool exit = false;       // kestrova.exit was called
    int exit_code = 0;
    size_t memory_used = 0;
    size_t memory_limit = 0;
    bool memory_refused = false;  // an allocation went past the cap
    unsigned last_key_check = 0;
};

extern ScriptState script_state;

// Ends the script from inside a function Lua called: every later instruction raises the
// same error, so a pcall in the script cannot keep it going.
[[noreturn]] int script_raise_stop(lua_State *lua);

// Checks for Esc and the program's end without waiting; true when the script must stop.
bool script_stop_due();
