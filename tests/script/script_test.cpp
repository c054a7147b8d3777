// The kestrova table against a far side played on the other end of COM1: each call's
// result, the time-outs, what Esc and the memory cap do, and how errors are shown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/helpers.h"
#include "base/run_state.h"
#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "dialdir/dial_directory.h"
#include "modem/connection_state.h"
#include "modem_fixture.h"
#include "os_support.h"
#include "port/serial_port.h"
#include "program_test.h"
#include "key_script.h"
#include "script/script_engine.h"
#include "script/script_protocols.h"
#include "ui/connection_screens.h"

namespace {

// What the test host was asked to do.
struct HostCalls {
    std::vector<std::string> calls;
    std::vector<std::string> download_names = {"/d/one.bin", "/d/two.bin"};
    int ticks = 0;
    std::string nested_script;  // run from a tick once: a second script must not start
    ScriptOutcome nested_end = ScriptOutcome::finished;
};
HostCalls host_calls;

int fake_dial(int entry, const char *number)
{
    host_calls.calls.push_back(number != nullptr ? std::string("dial ") + number : "dial entry " + std::to_string(entry));
    connection.online = 1;
    return 1;
}

int fake_upload(int protocol, const char *const *paths, int count)
{
    std::string call = "upload " + std::to_string(protocol);
    for (int i = 0; i < count; ++i)
        call += std::string(" ") + paths[i];
    host_calls.calls.push_back(call);
    return 1;
}

int fake_download(int protocol, const char *name, std::vector<std::string> *names)
{
    host_calls.calls.push_back("download " + std::to_string(protocol) + (name != nullptr ? std::string(" ") + name : ""));
    *names = host_calls.download_names;
    return 1;
}

void count_tick()
{
    ++host_calls.ticks;
    if (!host_calls.nested_script.empty()) {
        std::string path = host_calls.nested_script;
        host_calls.nested_script.clear();
        host_calls.nested_end = script_run(path.c_str(), ScriptHost{}).end;
    }
}

ScriptHost test_host()
{
    ScriptHost host;
    host.events = &connection_screens;
    host.tick = count_tick;
    host.dial = fake_dial;
    host.upload = fake_upload;
    host.download = fake_download;
    return host;
}

// The script's own lines of the usage log: what `report` wrote, CR and LF made visible.
constexpr const char kReport[] = R"lua(
function report(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  local text = table.concat(parts, "|"):gsub("\r", "\\r"):gsub("\n", "\\n")
  kestrova.log(text)
end
)lua";

class Script : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        modem_settings_use(dir);
        host_calls = HostCalls{};
        dialdir_grow(kDialEntriesMin);
        line = std::make_unique<ModemLine>();
        ASSERT_TRUE(os_pipe(keys));
        console.attach(keys[0], -1);
    }
    void TearDown() override
    {
        if (far_side.joinable())
            far_side.join();
        console.detach();
        os_close(keys[0]);
        os_close(keys[1]);
        line.reset();
    }

    ScriptResult run(const std::string &code, const std::string &name = "t.lua")
    {
        write_file(dir.file(name), kReport + code);
        return script_run(dir.file(name).c_str(), test_host());
    }
    // What the script reported, in order.
    std::vector<std::string> reports() const
    {
        std::vector<std::string> out;
        for (const std::string &l : usage_lines(dir))
            if (l.rfind("t.lua: ", 0) == 0)
                out.push_back(l.substr(7));
        return out;
    }
    // The far side says the text after ms milliseconds, while the script runs.
    void far_says_later(const std::string &text, int ms)
    {
        far_side = std::thread([this, text, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            line->far().send(text);
        });
    }
    // Esc typed on the console after ms milliseconds.
    void esc_later(int ms)
    {
        far_side = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            os_write(keys[1], "\x1b", 1);
        });
    }

    TempDir dir;
    std::unique_ptr<ModemLine> line;
    ScriptedConsole console{ScriptEnd::esc};
    int keys[2] = {-1, -1};
    std::thread far_side;
};

struct ApiCase {
    const char *name;
    std::string far_says;  // before the script starts
    std::string code;
    std::vector<std::string> reported;
};

TEST_F(Script, ApiCallsAgainstTheFarSide)
{
    const ApiCase cases[] = {
        {"expect one text", "Welcome\r\nlogin: ", "report(kestrova.expect('login:', 2))", {"1|Welcome\\r\\nlogin:"}},
        {"expect a list", "Password: ", "report(kestrova.expect({'login:', 'Password:'}, 2))", {"2|Password:"}},
        {"expect a pattern", "Node 42 ready", "report(kestrova.expect({pattern = 'Node (%d+)'}, 2))", {"1|Node 42"}},
        {"a pattern in a list", "abc 12", "report(kestrova.expect({'zzz', {pattern = '%d%d'}}, 2))", {"2|abc 12"}},
        {"the first to match wins", "first second", "report(kestrova.expect({'second', 'first'}, 2))", {"2|first"}},
        {"what follows the match stays", "one two", "kestrova.expect('one', 2) report(kestrova.expect('two', 2))",
         {"1| two"}},
        {"expect times out", "", "report(kestrova.expect('never', 0.2))", {"nil"}},
        {"read_line", "one\r\ntwo\n", "report(kestrova.read_line(2), kestrova.read_line(2), kestrova.read_line(0.1))",
         {"one|two|nil"}},
        {"screen", "\x1b[2J\x1b[HHello there   ", "kestrova.wait(0.3) report(kestrova.screen(1))", {"Hello there"}},
        {"online", "", "report(kestrova.online())", {"false"}},
        {"settings of the call", "",
         "report(kestrova.setting('echo'), kestrova.setting('echo', true), kestrova.setting('parity'), "
         "kestrova.setting('scriptmem'))",
         {"false|true|N|64"}},
        {"dial an entry and a number", "", "report(kestrova.dial(3), kestrova.dial('telnet://localhost:2323'))",
         {"true|true"}},
        {"download", "", "local ok, names = kestrova.download('zmodem') report(ok, #names, names[1], names[2])",
         {"true|2|/d/one.bin|/d/two.bin"}},
        {"upload", "", "report(kestrova.upload('1k-xmodem', 'a.txt'), kestrova.upload('ymodem', {'b', 'c'}))",
         {"true|true"}},
        {"print shows on the terminal", "", "print('shown', 42) local found = false "
         "for row = 1, 24 do found = found or kestrova.screen(row):find('shown%s+42') ~= nil end report(found)",
         {"true"}},
        {"io and os keep files", "",
         "local f = io.open([[" + dir.file("f.txt") + "]], 'w') f:write('data') f:close() "
         "local g = io.open([[" + dir.file("f.txt") + "]]) local d = g:read('a') g:close() "
         "report(d, os.remove([[" + dir.file("f.txt") + "]]))",
         {"data|true"}},
        {"what the sandbox takes away", "",
         "report(os.exit, os.execute, io.popen, io.read, io.write, package.loadlib, debug, "
         "(load(string.dump(function() end))))",
         {"nil|nil|nil|nil|nil|nil|nil|nil"}},
    };
    for (const ApiCase &c : cases) {
        SCOPED_TRACE(c.name);
        settings.usageon = 1;
        remove(dir.file("KESTROVA.USE").c_str());
        host_calls.calls.clear();
        connection.online = 0;
        session.echo = 0;
        if (!c.far_says.empty())
            line->modem_says(c.far_says);
        ScriptResult result = run(c.code);
        EXPECT_EQ(result.end, ScriptOutcome::finished) << result.error_text;
        EXPECT_EQ(reports(), c.reported);
        (void)line->received_within(0);
    }
}

TEST_F(Script, HostCallsGetTheEntryTheFilesAndTheProtocol)
{
    ASSERT_EQ(run("kestrova.dial(3) kestrova.dial('555-1212') kestrova.upload('zmodem', {'a', 'b'}) "
                  "kestrova.upload('ascii', 'notes.txt') kestrova.download('xmodem', 'in.bin') kestrova.download('ymodem-g')")
                  .end,
              ScriptOutcome::finished);
    std::vector<std::string> expected = {
        "dial entry 2",
        "dial 555-1212",
        "upload " + std::to_string(kProtocolZmodem) + " a b",
        "upload " + std::to_string(kProtocolAscii) + " notes.txt",
        "download " + std::to_string(kProtocolXmodem) + " in.bin",
        "download " + std::to_string(kProtocolYmodemG),
    };
    EXPECT_EQ(host_calls.calls, expected);
}

TEST_F(Script, ProtocolNamesComeFromTheProtocolList)
{
    // Every protocol of the menus, by its name in lower case up to its first blank.
    for (int p = 0; p < kProtocolCount; ++p) {
        std::string name = kProtocolNames[p];
        name = name.substr(0, name.find(' '));
        for (char &ch : name)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(script_protocol_index(name.c_str()), p) << name;
    }
    const char *listed[] = {"zmodem", "ymodem", "ymodem-g", "xmodem", "1k-xmodem", "g-1k-xmodem", "ascii"};
    for (const char *name : listed)
        EXPECT_GE(script_protocol_index(name), 0) << name;
    EXPECT_EQ(script_protocol_index("ymodem (batch)"), -1);
    EXPECT_EQ(script_protocol_index("zmodem8k"), -1);
    EXPECT_EQ(script_protocol_index(""), -1);

    ScriptResult result = run("kestrova.download('frobmodem')");
    EXPECT_EQ(result.end, ScriptOutcome::failed);
    EXPECT_NE(result.error_text.find("no protocol is called \"frobmodem\""), std::string::npos) << result.error_text;
}

TEST_F(Script, SendObeysTheMacroNotation)
{
    ASSERT_EQ(run("kestrova.send('ATZ^M~at^^x')").end, ScriptOutcome::finished);
    EXPECT_EQ(line->received(7), "ATZ\rat^x");
}

TEST_F(Script, ReceivedTextIsMatchedAfterTheCharacterSetDecode)
{
    session.charset = charset_latin1;
    line->modem_says("caf\xe9 ");
    ASSERT_EQ(run("report(kestrova.expect('caf\xc3\xa9', 2))").end, ScriptOutcome::finished);
    EXPECT_EQ(reports(), std::vector<std::string>{"1|caf\xc3\xa9"});

    session.charset = charset_cp437;
    remove(dir.file("KESTROVA.USE").c_str());
    line->modem_says("\x9a\x62");  // Ü and b in code page 437
    ASSERT_EQ(run("report(kestrova.expect('\xc3\x9c" "b', 2))").end, ScriptOutcome::finished);
    EXPECT_EQ(reports(), std::vector<std::string>{"1|\xc3\x9c" "b"});
}

TEST_F(Script, TextArrivingDuringAWaitIsShownAndKept)
{
    far_says_later("later on", 100);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run("kestrova.wait(0.4) report(kestrova.expect('later', 0))").end, ScriptOutcome::finished);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(reports(), std::vector<std::string>{"1|later"});
    EXPECT_GT(host_calls.ticks, 0);
}

TEST_F(Script, TimeOutsWaitAtLeastTheirTime)
{
    for (const char *code : {"report(kestrova.expect('x', 0.3))", "report(kestrova.read_line(0.3))"}) {
        SCOPED_TRACE(code);
        remove(dir.file("KESTROVA.USE").c_str());
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run(code).end, ScriptOutcome::finished);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(reports(), std::vector<std::string>{"nil"});
    }
}

TEST_F(Script, PasswordGoesToTheScriptOnly)
{
    dialdir_grow(kDialEntriesMin);
    copy_bounded(dialdir.entries[1].name, "Board", sizeof dialdir.entries[1].name);
    dialentry_set_password(dialdir.entries[1], "s3cret-pw");
    ASSERT_EQ(run("report(kestrova.password())").end, ScriptOutcome::finished);
    EXPECT_EQ(reports(), std::vector<std::string>{"nil"});  // no entry's call

    connection.online = 1;
    connection.entry_index = 1;
    remove(dir.file("KESTROVA.USE").c_str());
    ASSERT_EQ(run("kestrova.send(kestrova.password() .. '^M') error('failed after sending')").end, ScriptOutcome::failed);
    EXPECT_EQ(line->received(10), "s3cret-pw\r");
    for (const std::string &l : usage_lines(dir))
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
}

TEST_F(Script, ErrorsShowTheFileTheLineAndTheMessage)
{
    struct Case {
        const char *name;
        std::string code;
        std::string shown;
    } cases[] = {
        {"run-time error", "\nlocal b = nil\nb()\n", "t.lua, line 10: attempt to call a nil value (local 'b')"},
        {"error()", "\n\n\nerror('no prompt came')\n", "t.lua, line 11: no prompt came"},
        {"bad argument", "kestrova.expect(42, 1)\n", "t.lua, line 8: bad argument #1 to 'expect'"},
        {"syntax error", "\nx = = 1\n", "t.lua, line 9:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove(dir.file("KESTROVA.USE").c_str());
        console.play({});
        ScriptResult result = run(c.code);
        EXPECT_EQ(result.end, ScriptOutcome::failed);
        EXPECT_EQ(result.error_text.rfind(c.shown, 0), 0u) << result.error_text;
        // The box, until a key is pressed.
        EXPECT_TRUE(console.seen_shows("Script error")) << c.name;
        EXPECT_TRUE(screen_reads(console.seen.back(), c.shown)) << screen_text(console.seen.back());
        std::vector<std::string> log = usage_lines(dir);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Script t.lua failed");
        EXPECT_EQ(log.back().rfind("Script error: " + c.shown, 0), 0u) << log.back();
    }
    // The program goes on: the next script runs.
    EXPECT_EQ(run("report('again')").end, ScriptOutcome::finished);
}

TEST_F(Script, EscEndsAScriptAndKeepsTheCall)
{
    struct Case {
        const char *name;
        const char *code;
    } cases[] = {
        {"a long wait", "kestrova.wait(60)"},
        {"a long expect", "kestrova.expect('never', 60)"},
        {"an endless loop", "while true do end"},
        {"a loop that catches errors", "while true do pcall(function() while true do end end) end"},
        {"a loop of waits that catches errors", "while true do pcall(kestrova.wait, 60) end"},
    };
    connection.online = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        esc_later(200);
        ScriptResult result = run(c.code);
        far_side.join();
        EXPECT_EQ(result.end, ScriptOutcome::stopped);
        EXPECT_TRUE(port_is_open());
        EXPECT_EQ(connection.online, 1);
        EXPECT_FALSE(exit_requested);
        EXPECT_FALSE(script_running());
    }
    EXPECT_EQ(line->received_within(100), "");  // no hang-up string, nothing sent
}

TEST_F(Script, MemoryIsCapped)
{
    settings.scriptmem = 2;
    ScriptResult result = run("local t = {} for i = 1, 1e8 do t[i] = string.rep('x', 64) .. i end");
    EXPECT_EQ(result.end, ScriptOutcome::failed);
    EXPECT_NE(result.error_text.find("not enough memory"), std::string::npos) << result.error_text;
    EXPECT_NE(result.error_text.find("2 MiB"), std::string::npos) << result.error_text;
    // One large string at once meets the same cap.
    result = run("local s = string.rep('x', 8 * 1024 * 1024)");
    EXPECT_EQ(result.end, ScriptOutcome::failed);
    // Under the cap a script works as before.
    EXPECT_EQ(run("local s = string.rep('x', 512 * 1024) report(#s)").end, ScriptOutcome::finished);
}

TEST_F(Script, RunningProgramsOnlyWhenTheSettingAllows)
{
    settings.scriptexec = 1;
    ASSERT_EQ(run("report(type(os.execute), type(io.popen), os.exit)").end, ScriptOutcome::finished);
    EXPECT_EQ(reports(), std::vector<std::string>{"function|function|nil"});
}

TEST_F(Script, ExitEndsTheProgramWithTheStatus)
{
    ScriptResult result = run("kestrova.exit(3) report('not reached')");
    EXPECT_EQ(result.end, ScriptOutcome::exit);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(exit_status, 3);
    EXPECT_TRUE(exit_requested);
    EXPECT_TRUE(reports().empty());
}

TEST_F(Script, OneScriptAtATime)
{
    write_file(dir.file("other.lua"), "kestrova.log('the other ran')");
    host_calls.nested_script = dir.file("other.lua");
    ASSERT_EQ(run("kestrova.wait(0.2) report(kestrova.online())").end, ScriptOutcome::finished);
    EXPECT_EQ(host_calls.nested_end, ScriptOutcome::busy);
    for (const std::string &l : usage_lines(dir))
        EXPECT_EQ(l.find("the other ran"), std::string::npos);
}

TEST_F(Script, AMissingFileIsAnErrorOfItsOwn)
{
    ScriptResult result = script_run(dir.file("none.lua").c_str(), test_host());
    EXPECT_EQ(result.end, ScriptOutcome::failed);
    EXPECT_EQ(result.error_text.rfind("none.lua: unable to open the file", 0), 0u) << result.error_text;
}

}  // namespace
