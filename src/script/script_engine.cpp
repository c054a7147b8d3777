#include "script/script_engine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/helpers.h"
#include "base/run_state.h"
#include "base/usage_log.h"
#include "config/names.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "platform/clock.h"
#include "script/script_api.h"
#include "script/script_input.h"
#include "script/script_state.h"

ScriptState script_state;

namespace {

// Instructions between two looks at the keyboard: small enough that Esc ends an endless
// loop at once, large enough that the look costs nothing next to the script's own work.
constexpr int kHookInstructions = 10000;
constexpr unsigned kKeyCheckMs = 20;
constexpr size_t kMiB = 1024 * 1024;
constexpr const char kStopMessage[] = "the script was ended";

void *capped_alloc(void *, void *block, size_t old_size, size_t new_size)
{
    ScriptState &s = script_state;
    size_t old_bytes = block != nullptr ? old_size : 0;
    if (new_size == 0) {
        free(block);
        s.memory_used -= old_bytes;
        return nullptr;
    }
    if (new_size > old_bytes && s.memory_used - old_bytes + new_size > s.memory_limit) {
        s.memory_refused = true;
        return nullptr;
    }
    void *grown = realloc(block, new_size);
    if (grown == nullptr)
        return nullptr;
    s.memory_used = s.memory_used - old_bytes + new_size;
    return grown;
}

void count_hook(lua_State *lua, lua_Debug *)
{
    if (script_state.stop || script_state.exit || script_stop_due())
        script_raise_stop(lua);
}

// The message handler of the script's pcall: the file and line of the innermost Lua code
// on the stack, then the message without the position Lua put before it.
int describe_error(lua_State *lua)
{
    const char *message = lua_tostring(lua, 1);
    if (message == nullptr)
        message = luaL_typename(lua, 1);
    int line = -1;
    lua_Debug where;
    for (int level = 0; lua_getstack(lua, level, &where) != 0; ++level) {
        lua_getinfo(lua, "Sl", &where);
        if (where.currentline > 0 && where.source[0] == '@') {
            line = where.currentline;
            break;
        }
    }
    // "name.lua:12: text" -> "text" when the position is the one found.
    const char *text = message;
    const char *colon = strchr(message, ':');
    if (colon != nullptr && line > 0) {
        char prefix[32];
        snprintf(prefix, sizeof prefix, ":%d: ", line);
        const char *found = strstr(message, prefix);
        if (found != nullptr)
            text = found + strlen(prefix);
    }
    if (line > 0)
        lua_pushfstring(lua, "%s, line %d: %s", script_state.name.c_str(), line, text);
    else
        lua_pushfstring(lua, "%s: %s", script_state.name.c_str(), text);
    return 1;
}

// Functions a script may use are Lua's own but for what runs other programs, loads native
// code or binary chunks (which can crash the interpreter), reads the console or ends the
// program: those go, or are replaced by safe forms.
constexpr const char kSandbox[] = R"lua(
local allow_programs, folder = ...
os.exit = nil
if not allow_programs then
  os.execute = nil
  io.popen = nil
end
package.loadlib = nil
package.cpath = ""
package.searchers[4] = nil
package.searchers[3] = nil
package.path = folder .. "?.lua"
-- The console belongs to the program: standard input and output are not the script's.
io.read, io.write, io.input, io.output = nil, nil, nil, nil
io.stdin, io.stdout, io.stderr = nil, nil, nil
local raw_lines = io.lines
io.lines = function(name, ...)
  if name == nil then error("io.lines needs a file name", 2) end
  return raw_lines(name, ...)
end
local raw_load, raw_loadfile = load, loadfile
load = function(chunk, name, mode, env)
  if env == nil then return raw_load(chunk, name, "t") end
  return raw_load(chunk, name, "t", env)
end
loadfile = function(name, mode, env)
  if name == nil then error("loadfile needs a file name", 2) end
  if env == nil then return raw_loadfile(name, "t") end
  return raw_loadfile(name, "t", env)
end
dofile = function(name)
  local chunk, problem = loadfile(name)
  if chunk == nil then error(problem, 2) end
  return chunk()
end
)lua";

// Run protected: a cap too small for Lua's own libraries is an error, not a panic.
int open_libraries(lua_State *lua)
{
    static const luaL_Reg kLibraries[] = {
        {LUA_GNAME, luaopen_base},          {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table},    {LUA_IOLIBNAME, luaopen_io},        {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},    {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg &library : kLibraries) {
        luaL_requiref(lua, library.name, library.func, 1);
        lua_pop(lua, 1);
    }
    script_api_open(lua);
    return 0;
}

// 1 when the sandbox is in place; otherwise its error is on the stack.
int make_sandbox(lua_State *lua, const std::string &folder)
{
    if (luaL_loadbufferx(lua, kSandbox, sizeof kSandbox - 1, "=sandbox", "t") != LUA_OK)
        return 0;
    lua_pushboolean(lua, settings.scriptexec != 0);
    lua_pushstring(lua, folder.c_str());
    return lua_pcall(lua, 2, 0, 0) == LUA_OK ? 1 : 0;
}

constexpr long kLargestScript = 16 * 1024 * 1024;

bool read_script(const char *path, std::string &text, std::string &problem)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        problem = std::string("unable to open the file: ") + strerror(errno);
        return false;
    }
    char chunk[8192];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0 && static_cast<long>(text.size()) <= kLargestScript)
        text.append(chunk, n);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        problem = "unable to read the file";
    else if (static_cast<long>(text.size()) > kLargestScript)
        problem = "the file is too large for a script";
    return problem.empty();
}

// Lua's "name.lua:3: message" in the form run-time errors have: "name.lua, line 3: message".
std::string syntax_error_text(const char *text)
{
    const std::string &name = script_state.name;
    if (strncmp(text, name.c_str(), name.size()) == 0 && text[name.size()] == ':') {
        char *end = nullptr;
        long line = strtol(text + name.size() + 1, &end, 10);
        if (end != nullptr && end[0] == ':' && line > 0)
            return name + ", line " + std::to_string(line) + ":" + (end + 1);
    }
    return text;
}

void report_error(const std::string &text)
{
    usage_log_write(usage_file(settings), "Script error: %s", text.c_str());
    message_wait("Script error", word_wrap(text.c_str(), 60).c_str());
}

const char *end_word(ScriptOutcome end)
{
    switch (end) {
    case ScriptOutcome::failed:
        return "failed";
    case ScriptOutcome::stopped:
        return "ended by Esc";
    default:
        return "ended";
    }
}

}  // namespace

int script_raise_stop(lua_State *lua)
{
    script_state.stop = script_state.stop || !script_state.exit;
    lua_sethook(lua, count_hook, LUA_MASKCOUNT, 1);
    luaL_error(lua, kStopMessage);
    __builtin_unreachable();
}

bool script_stop_due()
{
    uint32_t now = platform_tick_ms();
    if (now - script_state.last_key_check < kKeyCheckMs)
        return false;
    script_state.last_key_check = now;
    if (exit_requested || console_end_requested() || key_esc_waiting(1)) {
        script_state.stop = true;
        return true;
    }
    return false;
}

bool script_running()
{
    return script_state.lua != nullptr;
}

const char *script_running_name()
{
    return script_state.lua != nullptr ? script_state.name.c_str() : "";
}

ScriptResult script_run(const char *path, const ScriptHost &host, const std::string *already_received)
{
    ScriptResult result;
    if (script_running()) {
        result.end = ScriptOutcome::busy;
        return result;
    }
    ScriptState &s = script_state;
    s = ScriptState{};
    s.host = host;
    s.name = path_base_name(path);
    s.memory_limit = static_cast<size_t>(settings.scriptmem > 0 ? settings.scriptmem : 1) * kMiB;
    s.last_key_check = platform_tick_ms();
    lua_State *lua = lua_newstate(capped_alloc, nullptr);
    if (lua == nullptr) {
        result.end = ScriptOutcome::failed;
        result.error_text = s.name + ": not enough memory to start the script";
        report_error(result.error_text);
        return result;
    }
    s.lua = lua;
    script_input_reset();
    if (already_received != nullptr)
        script_input_add(reinterpret_cast<const unsigned char *>(already_received->data()), already_received->size());
    usage_log_write(usage_file(settings), "Script %s started", s.name.c_str());
    if (s.host.status_changed != nullptr)
        s.host.status_changed();

    lua_pushcfunction(lua, describe_error);
    int handler = lua_gettop(lua);
    std::string chunk_name = "@" + s.name;
    lua_pushcfunction(lua, open_libraries);
    int status = lua_pcall(lua, 0, 0, 0);
    if (status == LUA_OK && !make_sandbox(lua, path_folder(path)))
        status = LUA_ERRRUN;
    if (status == LUA_OK) {
        lua_sethook(lua, count_hook, LUA_MASKCOUNT, kHookInstructions);
        std::string text;
        std::string problem;
        if (!read_script(path, text, problem)) {
            lua_pushfstring(lua, "%s: %s", s.name.c_str(), problem.c_str());
            status = LUA_ERRFILE;
        } else {
            // Text only: a binary chunk could crash the interpreter.
            status = luaL_loadbufferx(lua, text.data(), text.size(), chunk_name.c_str(), "t");
            if (status == LUA_OK) {
                std::string().swap(text);
                status = lua_pcall(lua, 0, 0, handler);
            }
        }
    }

    if (s.exit) {
        result.end = ScriptOutcome::exit;
        result.exit_code = s.exit_code;
    } else if (s.stop) {
        result.end = ScriptOutcome::stopped;
    } else if (status != LUA_OK) {
        result.end = ScriptOutcome::failed;
        const char *text = lua_tostring(lua, -1);
        // The cap's error, also when the script caught it and raised it again as its own.
        if (status == LUA_ERRMEM || (s.memory_refused && text != nullptr && strstr(text, "not enough memory") != nullptr))
            result.error_text = s.name + ": not enough memory (scripts may use " + std::to_string(settings.scriptmem) +
                                " MiB, the scriptmem setting)";
        else if (status == LUA_ERRSYNTAX && text != nullptr)
            result.error_text = syntax_error_text(text);
        else
            result.error_text = text != nullptr ? text : s.name + ": error";
    }
    lua_close(lua);
    s.lua = nullptr;
    usage_log_write(usage_file(settings), "Script %s %s", s.name.c_str(), end_word(result.end));
    if (s.host.status_changed != nullptr)
        s.host.status_changed();
    if (result.end == ScriptOutcome::failed)
        report_error(result.error_text);
    if (result.end == ScriptOutcome::exit) {
        exit_status = result.exit_code;
        exit_requested = true;
    }
    return result;
}
