/*
 * Runs each dialer test against a scratch folder and a fresh pseudo-terminal, with one file-wide
 * KeyScript feeding the keys and keeping the screens. SetUp points the settings and environment at
 * the folder before it starts the console, and leaves an empty script. A test then gives its own
 * keys() and, where it needs entries, a directory(), before entering the dialer. TearDown undoes
 * this so the next test starts clean.
 */
#include "dialer_fixture.h"

#include <cstdlib>

#include "config/settings.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "dialdir/dial_directory.h"
#include "platform/data_protection.h"
#include "port/serial_port.h"

// A wrong turn ends in Esc rather than a hang.
KeyScript key_script(ScriptEnd::esc_later);
// Refers into key_script, so key_script has to be defined above it.
std::vector<ShadowScreen> &seen = key_script.seen;

bool screen_contains(const ShadowScreen &s, const std::string &text)
{
    return screen_shows(s, text);
}

bool seen_contains(const std::string &text)
{
    return key_script.seen_shows(text);
}

void DialerTest::SetUp()
{
    ProgramTest::SetUp();
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    program_dir_set(dir.path().c_str());
    copy_bounded(settings.usefile, dir.file("KESTROVA.USE").c_str(), sizeof settings.usefile);
    settings.usageon = 1;
    settings.sound = 0;
    settings.dtime = 5;
    settings.ptime = 1;
    // No port unless a test gives one: the dialer would open COM1 for a modem number.
    setenv("KESTROVA_COM1", "/nonexistent/modem", 1);
    terminal = std::make_unique<TestTerminal>();
    key_script.attach_fresh(terminal->in(), terminal->out());
    ASSERT_EQ(console_init(), 1);
    terminal->discard_output();
    keys({});
}

void DialerTest::TearDown()
{
    // The script was attached to the terminal's two ends, so it lets go before terminal.reset()
    // destroys them.
    key_script.detach();
    port_reset();
    unsetenv("KESTROVA_COM1");
    console_close();
    console_input_forget();
    console_reset();
    terminal.reset();
    dialdir_reset();
    platform_protection_reset();
}

void DialerTest::keys(std::vector<KeyCode> s)
{
    key_script.play(std::move(s));
}

void DialerTest::directory(const std::vector<std::string> &numbers)
{
    dialdir_load(dir_file().c_str());
    // Growing comes before the loop, which writes entries[0] up to entries[size - 1].
    dialdir_grow(static_cast<int>(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i) {
        DialEntry &e = dialdir.entries[i];
        copy_bounded(e.name, ("Entry " + std::to_string(i + 1)).c_str(), sizeof e.name);
        copy_bounded(e.number, numbers[i].c_str(), sizeof e.number);
    }
}
