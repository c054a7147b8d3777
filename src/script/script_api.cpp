#include "script/script_api.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "base/usage_log.h"
#include "config/names.h"
#include "config/session.h"
#include "config/setting_table.h"
#include "config/settings.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "dialdir/dial_directory.h"
#include "modem/connection.h"
#include "modem/dialer.h"
#include "modem/modem_send.h"
#include "platform/clock.h"
#include "port/serial_port.h"
#include "script/script_protocols.h"
#include "script/script_input.h"
#include "script/script_state.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_screen.h"

// Each function below raises Lua errors (which unwind with longjmp) only while no C++
// object with a destructor lives in its frame: what it needs to keep is in `wanted` and
// `files`, or in helpers that have returned.

namespace {

constexpr int kPassMs = 50;
constexpr int kAnswerMax = 255;

// What expect waits for: each a plain text or a Lua pattern.
struct Wanted {
    std::vector<std::string> texts;
    std::vector<char> is_pattern;
};
Wanted wanted;
// The paths of an upload, the names of a download.
std::vector<std::string> files;
std::vector<const char *> file_pointers;

const char kStringFind[] = "kestrova.string_find";

[[noreturn]] void stop(lua_State *lua)
{
    script_raise_stop(lua);
}

void check_stop(lua_State *lua)
{
    if (script_state.stop || script_state.exit)
        stop(lua);
}

// A time-out in seconds as milliseconds; nil or absent is no limit (-1).
long long timeout_ms(lua_State *lua, int arg)
{
    if (lua_isnoneornil(lua, arg))
        return -1;
    lua_Number seconds = luaL_checknumber(lua, arg);
    luaL_argcheck(lua, seconds >= 0 && seconds < 1e9, arg, "a time-out in seconds, 0 or more");
    return static_cast<long long>(std::llround(seconds * 1000));
}

// Milliseconds left of a wait that began at `start` (-1 for none: no limit). The clock
// counts whole milliseconds, so the start may have been most of one later than it reads:
// the wait ends once more than its time has been counted, never before its time.
long long left_ms(uint32_t start, long long limit)
{
    if (limit < 0)
        return kPassMs;
    long long passed = static_cast<long long>(platform_tick_ms() - start);
    return passed > limit ? 0 : limit - passed + 1;
}

int pass_ms(long long left)
{
    return left < kPassMs ? static_cast<int>(left) : kPassMs;
}

// One pass of the main loop within a wait that began at `start`; false once the wait's
// time is up. A script that must stop stops here.
bool wait_more(lua_State *lua, uint32_t start, long long limit)
{
    check_stop(lua);
    long long left = left_ms(start, limit);
    if (left == 0)
        return false;
    script_input_pass(pass_ms(left));
    return true;
}

int api_send(lua_State *lua)
{
    const char *text = luaL_checkstring(lua, 1);
    modem_send(text);
    check_stop(lua);
    return 0;
}

void add_wanted(lua_State *lua, int arg, int index)
{
    if (lua_type(lua, index) == LUA_TSTRING) {
        wanted.texts.emplace_back(lua_tostring(lua, index));
        wanted.is_pattern.push_back(0);
        return;
    }
    if (lua_type(lua, index) == LUA_TTABLE && lua_getfield(lua, index, "pattern") == LUA_TSTRING) {
        wanted.texts.emplace_back(lua_tostring(lua, -1));
        wanted.is_pattern.push_back(1);
        lua_pop(lua, 1);
        return;
    }
    luaL_argerror(lua, arg, "a text, {pattern = \"...\"} or a list of them");
}

void take_wanted(lua_State *lua, int arg)
{
    wanted.texts.clear();
    wanted.is_pattern.clear();
    if (lua_type(lua, arg) == LUA_TTABLE && lua_getfield(lua, arg, "pattern") == LUA_TNIL) {
        lua_pop(lua, 1);
        lua_Integer count = luaL_len(lua, arg);
        luaL_argcheck(lua, count >= 1, arg, "an empty list");
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_geti(lua, arg, i);
            add_wanted(lua, arg, lua_gettop(lua));
            lua_pop(lua, 1);
        }
        return;
    }
    if (lua_type(lua, arg) == LUA_TTABLE)
        lua_pop(lua, 1);
    add_wanted(lua, arg, arg);
}

// The alternative whose match ends first in what was received (the first listed of those
// ending at the same place): its 1-based index, *end the byte after its match; 0 for none.
// A bad pattern leaves its error on the stack and gives -1.
int first_match(lua_State *lua, size_t *end)
{
    int best = 0;
    size_t best_end = 0;
    for (size_t i = 0; i < wanted.texts.size(); ++i) {
        size_t found_end = 0;
        if (!wanted.is_pattern[i]) {
            size_t at = script_received.find(wanted.texts[i]);
            if (at == std::string::npos)
                continue;
            found_end = at + wanted.texts[i].size();
        } else {
            lua_getfield(lua, LUA_REGISTRYINDEX, kStringFind);
            lua_pushlstring(lua, script_received.data(), script_received.size());
            lua_pushlstring(lua, wanted.texts[i].data(), wanted.texts[i].size());
            if (lua_pcall(lua, 2, 2, 0) != LUA_OK)
                return -1;
            bool matched = lua_isinteger(lua, -1);
            found_end = matched ? static_cast<size_t>(lua_tointeger(lua, -1)) : 0;
            lua_pop(lua, 2);
            if (!matched)
                continue;
        }
        if (best == 0 || found_end < best_end) {
            best = static_cast<int>(i) + 1;
            best_end = found_end;
        }
    }
    *end = best_end;
    return best;
}

int api_expect(lua_State *lua)
{
    luaL_checkany(lua, 1);
    long long limit = timeout_ms(lua, 2);
    take_wanted(lua, 1);
    uint32_t start = platform_tick_ms();
    for (;;) {
        size_t end = 0;
        int index = first_match(lua, &end);
        if (index < 0)
            return lua_error(lua);
        if (index > 0) {
            lua_pushinteger(lua, index);
            lua_pushlstring(lua, script_received.data(), end);
            script_received.erase(0, end);
            return 2;
        }
        if (!wait_more(lua, start, limit)) {
            lua_pushnil(lua);
            return 1;
        }
    }
}

int api_read_line(lua_State *lua)
{
    long long limit = timeout_ms(lua, 1);
    uint32_t start = platform_tick_ms();
    for (;;) {
        size_t at = script_received.find('\n');
        if (at != std::string::npos) {
            size_t length = at > 0 && script_received[at - 1] == '\r' ? at - 1 : at;
            lua_pushlstring(lua, script_received.data(), length);
            script_received.erase(0, at + 1);
            return 1;
        }
        if (!wait_more(lua, start, limit)) {
            lua_pushnil(lua);
            return 1;
        }
    }
}

int api_wait(lua_State *lua)
{
    long long limit = timeout_ms(lua, 1);
    luaL_argcheck(lua, limit >= 0, 1, "a number of seconds");
    uint32_t start = platform_tick_ms();
    while (wait_more(lua, start, limit))
        continue;
    return 0;
}

void push_utf8(luaL_Buffer *buffer, uint32_t code)
{
    if (code < 0x80) {
        luaL_addchar(buffer, static_cast<char>(code));
    } else if (code < 0x800) {
        luaL_addchar(buffer, static_cast<char>(0xC0 | (code >> 6)));
        luaL_addchar(buffer, static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        luaL_addchar(buffer, static_cast<char>(0xE0 | (code >> 12)));
        luaL_addchar(buffer, static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        luaL_addchar(buffer, static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        luaL_addchar(buffer, static_cast<char>(0xF0 | (code >> 18)));
        luaL_addchar(buffer, static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        luaL_addchar(buffer, static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        luaL_addchar(buffer, static_cast<char>(0x80 | (code & 0x3F)));
    }
}

int api_screen(lua_State *lua)
{
    int columns = 0;
    int rows = 0;
    term_size(&columns, &rows);
    lua_Integer row = luaL_checkinteger(lua, 1);
    luaL_argcheck(lua, row >= 1 && row <= rows, 1, "a row of the terminal");
    const TermCell *cells = term_screen.cells[row - 1];
    int length = columns;
    while (length > 0 && (cells[length - 1].ch == ' ' || cells[length - 1].ch == 0))
        --length;
    luaL_Buffer buffer;
    luaL_buffinit(lua, &buffer);
    for (int i = 0; i < length; ++i)
        push_utf8(&buffer, cells[i].ch == 0 ? ' ' : cells[i].ch);
    luaL_pushresult(&buffer);
    return 1;
}

int api_dial(lua_State *lua)
{
    int entry = -1;
    const char *number = nullptr;
    if (lua_type(lua, 1) == LUA_TNUMBER) {
        lua_Integer n = luaL_checkinteger(lua, 1);
        luaL_argcheck(lua, n >= 1 && n <= dialdir.count, 1, "no such directory entry");
        entry = static_cast<int>(n - 1);
    } else {
        number = luaL_checkstring(lua, 1);
        luaL_argcheck(lua, number[0] != '\0', 1, "an empty number");
    }
    int online = script_state.host.dial != nullptr ? script_state.host.dial(entry, number) : 0;
    // A script that dials logs in itself: the entry's own script does not run after it.
    connection.entry_script_due = false;
    if (online == 1 && connection.online)
        script_input_add(reinterpret_cast<const unsigned char *>(dial_after_connect.data()), dial_after_connect.size());
    check_stop(lua);
    lua_pushboolean(lua, online == 1 && connection.online);
    return 1;
}

int api_hangup(lua_State *lua)
{
    if (script_state.host.events != nullptr)
        modem_hangup(*script_state.host.events);
    check_stop(lua);
    return 0;
}

int api_online(lua_State *lua)
{
    lua_pushboolean(lua, connection.online != 0);
    return 1;
}

int check_protocol(lua_State *lua, int arg)
{
    const char *name = luaL_checkstring(lua, arg);
    int protocol = script_protocol_index(name);
    if (protocol < 0)
        luaL_argerror(lua, arg, lua_pushfstring(lua, "no protocol is called \"%s\"", name));
    return protocol;
}

void take_files(lua_State *lua, int arg)
{
    files.clear();
    if (lua_type(lua, arg) == LUA_TSTRING) {
        files.emplace_back(lua_tostring(lua, arg));
        return;
    }
    luaL_checktype(lua, arg, LUA_TTABLE);
    lua_Integer count = luaL_len(lua, arg);
    for (lua_Integer i = 1; i <= count; ++i) {
        if (lua_geti(lua, arg, i) != LUA_TSTRING)
            luaL_argerror(lua, arg, "a list of file names");
        files.emplace_back(lua_tostring(lua, -1));
        lua_pop(lua, 1);
    }
    luaL_argcheck(lua, !files.empty(), arg, "no files");
}

int api_upload(lua_State *lua)
{
    int protocol = check_protocol(lua, 1);
    take_files(lua, 2);
    file_pointers.clear();
    for (const std::string &file : files)
        file_pointers.push_back(file.c_str());
    int ok = port_is_open() && script_state.host.upload != nullptr
                 ? script_state.host.upload(protocol, file_pointers.data(), static_cast<int>(file_pointers.size()))
                 : 0;
    check_stop(lua);
    lua_pushboolean(lua, ok == 1);
    return 1;
}

int api_download(lua_State *lua)
{
    int protocol = check_protocol(lua, 1);
    const char *name = luaL_optstring(lua, 2, nullptr);
    files.clear();
    int ok = port_is_open() && script_state.host.download != nullptr
                 ? script_state.host.download(protocol, name, &files)
                 : 0;
    check_stop(lua);
    lua_pushboolean(lua, ok == 1);
    lua_createtable(lua, static_cast<int>(files.size()), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        lua_pushstring(lua, files[i].c_str());
        lua_seti(lua, -2, static_cast<lua_Integer>(i + 1));
    }
    return 2;
}

// Given to the script only: never logged, shown or written anywhere by the program.
int api_password(lua_State *lua)
{
    int entry = connection.entry_index;
    if (entry < 0 || entry >= dialdir.count) {
        lua_pushnil(lua);
        return 1;
    }
    lua_pushstring(lua, dialdir.entries[static_cast<size_t>(entry)].password);
    return 1;
}

int api_capture(lua_State *lua)
{
    bool on = lua_toboolean(lua, 1) != 0;
    if (!on) {
        capture_close();
        lua_pushboolean(lua, 1);
    } else {
        const char *path = luaL_optstring(lua, 2, settings.capfile);
        if (capture_is_open())
            capture_close();
        LineStamps stamps = script_state.host.capture_stamps != nullptr ? script_state.host.capture_stamps() : LineStamps{};
        lua_pushboolean(lua, capture_open(path, stamps) ? 1 : 0);
    }
    if (script_state.host.status_changed != nullptr)
        script_state.host.status_changed();
    return 1;
}

int api_message(lua_State *lua)
{
    const char *text = luaL_checkstring(lua, 1);
    message_wait(script_state.name.c_str(), text);
    check_stop(lua);
    return 0;
}

int api_ask(lua_State *lua)
{
    const char *prompt = luaL_checkstring(lua, 1);
    static char answer[kAnswerMax + 1];
    answer[0] = '\0';
    int given = prompt_input(script_state.name.c_str(), prompt, answer, kAnswerMax, 50);
    check_stop(lua);
    if (given == 1)
        lua_pushstring(lua, answer);
    else
        lua_pushnil(lua);
    return 1;
}

int api_log(lua_State *lua)
{
    const char *text = luaL_checkstring(lua, 1);
    usage_log_write(usage_file(settings), "%s: %s", script_state.name.c_str(), text);
    return 0;
}

char *session_field(const SettingDesc &d)
{
    return reinterpret_cast<char *>(&session) + d.session_offset;
}

void push_setting(lua_State *lua, const SettingDesc &d)
{
    if (d.per_call && d.kind == SettingKind::letter) {
        char letter[2] = {*session_field(d), '\0'};
        lua_pushstring(lua, letter);
    } else if (d.per_call) {
        int32_t value = 0;
        memcpy(&value, session_field(d), sizeof value);
        if (d.kind == SettingKind::on_off)
            lua_pushboolean(lua, value != 0);
        else
            lua_pushinteger(lua, value);
    } else if (d.kind == SettingKind::string || d.kind == SettingKind::no_connect) {
        lua_pushstring(lua, setting_text(settings, d));
    } else if (d.kind == SettingKind::letter) {
        char letter[2] = {*setting_text(settings, d), '\0'};
        lua_pushstring(lua, letter);
    } else if (d.kind == SettingKind::on_off) {
        lua_pushboolean(lua, *setting_int(settings, d) != 0);
    } else {
        lua_pushinteger(lua, *setting_int(settings, d));
    }
}

// A new value for the call: checked as the settings file would check it.
void set_setting(lua_State *lua, const SettingDesc &d, int arg)
{
    if (d.kind == SettingKind::letter) {
        const char *text = luaL_checkstring(lua, arg);
        luaL_argcheck(lua, parity_index(text[0]) >= 0 && text[1] == '\0', arg, "one of N, E, O, M, S");
        *session_field(d) = text[0];
    } else {
        lua_Integer value = 0;
        if (d.kind == SettingKind::on_off) {
            value = lua_toboolean(lua, arg);
        } else {
            value = luaL_checkinteger(lua, arg);
            lua_Integer highest = d.kind == SettingKind::choice ? d.choice_count - 1
                                  : d.limit > 0                 ? d.limit
                                                                : 0x7FFFFFFF;
            lua_Integer lowest = d.kind == SettingKind::long_number ? 1 : 0;
            luaL_argcheck(lua, value >= lowest && value <= highest, arg, "out of the setting's range");
        }
        int32_t stored = static_cast<int32_t>(value);
        memcpy(session_field(d), &stored, sizeof stored);
    }
    if (d.group == kSettingGroupSerial)
        port_set_line(session.baud, session.parity, session.data, session.stop);
    if (strcmp(d.key, "terminal") == 0)
        term_set_emulation(session.terminal);
}

int api_setting(lua_State *lua)
{
    const char *key = luaL_checkstring(lua, 1);
    const SettingDesc *d = setting_find(key);
    if (d == nullptr || d->kind == SettingKind::separator || d->group == kSettingGroupMacros)
        return luaL_argerror(lua, 1, lua_pushfstring(lua, "no setting is called \"%s\"", key));
    if (lua_gettop(lua) >= 2) {
        if (!d->per_call)
            return luaL_argerror(lua, 1, lua_pushfstring(lua, "\"%s\" is not a setting of the call", key));
        set_setting(lua, *d, 2);
        if (script_state.host.status_changed != nullptr)
            script_state.host.status_changed();
    }
    push_setting(lua, *d);
    return 1;
}

int api_exit(lua_State *lua)
{
    lua_Integer code = luaL_optinteger(lua, 1, 0);
    luaL_argcheck(lua, code >= 0 && code <= 255, 1, "an exit status 0..255");
    script_state.exit = true;
    script_state.exit_code = static_cast<int>(code);
    stop(lua);
}

// What print writes goes to the terminal, as local text.
int api_print(lua_State *lua)
{
    int count = lua_gettop(lua);
    luaL_Buffer buffer;
    luaL_buffinit(lua, &buffer);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            luaL_addchar(&buffer, '\t');
        luaL_tolstring(lua, i, nullptr);
        luaL_addvalue(&buffer);
    }
    luaL_addstring(&buffer, "\r\n");
    luaL_pushresult(&buffer);
    term_show_text(lua_tostring(lua, -1));
    return 0;
}

}  // namespace

void script_api_open(lua_State *lua)
{
    static const luaL_Reg kFunctions[] = {
        {"send", api_send},         {"expect", api_expect},     {"read_line", api_read_line},
        {"wait", api_wait},         {"screen", api_screen},     {"dial", api_dial},
        {"hangup", api_hangup},     {"online", api_online},     {"upload", api_upload},
        {"download", api_download}, {"password", api_password}, {"capture", api_capture},
        {"message", api_message},   {"ask", api_ask},           {"log", api_log},
        {"setting", api_setting},   {"exit", api_exit},         {nullptr, nullptr},
    };
    luaL_newlib(lua, kFunctions);
    lua_setglobal(lua, "kestrova");
    lua_pushcfunction(lua, api_print);
    lua_setglobal(lua, "print");
    // expect's patterns use Lua's own find, whatever the script does to `string`.
    lua_getglobal(lua, "string");
    lua_getfield(lua, -1, "find");
    lua_setfield(lua, LUA_REGISTRYINDEX, kStringFind);
    lua_pop(lua, 1);
}
