#include "dialer_fixture.h"

#include <cstdlib>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "dialdir/dial_directory.h"
#include "dialdir/last_dial_list.h"
#include "ui/directory_screen.h"
#include "platform/data_protection.h"
#include "port/serial_port.h"
#include "modem/connection_state.h"
#include "term/term_screen.h"

std::vector<ShadowScreen> seen;

namespace {

std::vector<KeyCode> script;
size_t script_next = 0;
int idle_calls = 0;

void next_key()
{
    seen.push_back(shadow_screen);
    if (script_next < script.size()) {
        KeyCode key = script[script_next++];
        if (key != kNoKey)
            key_queue_put(key);
        return;
    }
    // A wrong turn ends in Esc rather than a hang.
    if (++idle_calls > 50)
        key_queue_put(Key::esc);
}

}  // namespace

std::string text_at(const ShadowScreen &s, int x, int y, int width)
{
    std::string out;
    for (int i = x; i < x + width && i < 80; ++i)
        out += static_cast<char>(s.cells[y][i].ch);
    return out;
}

bool screen_contains(const ShadowScreen &s, const std::string &text)
{
    for (int y = 0; y < 25; ++y)
        if (text_at(s, 0, y, 80).find(text) != std::string::npos)
            return true;
    return false;
}

bool seen_contains(const std::string &text)
{
    for (const ShadowScreen &s : seen)
        if (screen_contains(s, text))
            return true;
    return false;
}

void DialerTest::SetUp()
{
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    platform_protection_reset();
    program_dir_set(dir.path().c_str());
    settings_defaults();
    session_from_settings();
    copy_bounded(settings.usefile, dir.file("KESTROVA.USE").c_str(), sizeof settings.usefile);
    settings.usageon = 1;
    settings.sound = 0;
    settings.dtime = 5;
    settings.ptime = 1;
    connection_state_reset();
    dialdir_reset();
    last_dial_list_clear();
    directory_screen_reset();
    term_init();
    port_reset();
    widgets_reset();
    console_reset();
    console_input_forget();
    key_queue_reset();
    terminal = std::make_unique<PtyTerminal>();
    console_use_terminal(terminal->slave(), terminal->slave());
    ASSERT_EQ(console_init(), 1);
    terminal->take_output();
    keys({});
    key_set_idle_hook(next_key);
}

void DialerTest::TearDown()
{
    key_set_idle_hook(nullptr);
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
    script = std::move(s);
    script_next = 0;
    idle_calls = 0;
    seen.clear();
}

void DialerTest::directory(const std::vector<std::string> &numbers)
{
    dialdir_load(dir_file().c_str());
    dialdir_grow(static_cast<int>(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i) {
        DialEntry &e = dialdir.entries[i];
        copy_bounded(e.name, ("Entry " + std::to_string(i + 1)).c_str(), sizeof e.name);
        copy_bounded(e.number, numbers[i].c_str(), sizeof e.number);
    }
}
