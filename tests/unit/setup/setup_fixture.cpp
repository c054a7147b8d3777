#include "setup_fixture.h"

#include <unistd.h>

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/popup.h"
#include "console/widgets.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "port/serial_port.h"
#include "ui/status_line.h"
#include "term/term_screen.h"

KeyScript key_script;

namespace {

void next_key()
{
    key_script.seen.push_back(shadow_screen);
    if (key_script.on_wait != nullptr)
        key_script.on_wait();
    if (key_script.next < key_script.keys.size()) {
        key_queue_put(key_script.keys[key_script.next++]);
    } else {
        ++key_script.extra_escapes;
        key_queue_put(Key::esc);
    }
}

}  // namespace

std::string text_at(const ShadowScreen &s, int x, int y, int width)
{
    std::string out;
    for (int i = x; i < x + width && i < kScreenColumns; ++i)
        out += static_cast<char>(s.cells[y][i].ch);
    return out;
}

std::string row_from(const ShadowScreen &s, int x, int y)
{
    std::string out = text_at(s, x, y, kScreenColumns - x);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool screen_shows(const ShadowScreen &s, const std::string &text)
{
    for (int y = 0; y < kScreenRows; ++y)
        if (text_at(s, 0, y, kScreenColumns).find(text) != std::string::npos)
            return true;
    return false;
}

int first_seen(const std::string &text)
{
    for (size_t i = 0; i < key_script.seen.size(); ++i)
        if (screen_shows(key_script.seen[i], text))
            return static_cast<int>(i);
    return -1;
}

void scribble_status_row()
{
    for (int x = 0; x < kScreenColumns; ++x)
        shadow_screen.cells[24][x] = ScreenCell{'#', 0x07};
}

bool status_line_shown(const ShadowScreen &s)
{
    return text_at(s, 0, 24, 15) == " Alt-Z for Help";
}

void SetupScreens::SetUp()
{
    console_reset();
    console_input_forget();
    widgets_reset();
    // Keys come only from the script: the console reads an empty pipe.
    ASSERT_EQ(pipe(input), 0);
    console_use_terminal(input[0], -1);
    port_reset();
    settings_defaults();
    session_from_settings();
    term_init();
    status_line_reset();
    cfg = dir.file("KESTROVA.CFG");
    settings_path = cfg;
    key_queue_reset();
    key_script = KeyScript{};
    key_set_idle_hook(next_key);
}

void SetupScreens::TearDown()
{
    key_set_idle_hook(nullptr);
    key_queue_reset();
    port_reset();
    console_input_forget();
    console_reset();
    close(input[0]);
    close(input[1]);
}

void SetupScreens::run(const Keys &keys)
{
    key_script.keys = keys.list;
    key_script.next = 0;
    key_script.extra_escapes = 0;
    key_script.seen.clear();
}
