// The `kestrova` table: what a script calls to drive the call (documented in kestrova(1)).
#pragma once

#include <lua.hpp>

// Makes the global table `kestrova` in the state.
void script_api_open(lua_State *lua);
