/*
 * Runs the setup screens on scripted keys and reads what they drew from the shadow screen. SetUp
 * attaches the shared key_script to a fresh pipe with an empty script, and run then loads a test's
 * keys. TearDown detaches the script before closing the pipe it was reading.
 */
#include "setup_fixture.h"

#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "console/popup.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "os_support.h"
#include "port/serial_port.h"
#include "ui/status_line.h"
#include "term/term_screen.h"

KeyScript key_script(ScriptEnd::esc);

std::string row_from(const ShadowScreen &s, int x, int y)
{
    std::string out = text_at(s, x, y, kScreenColumns - x);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

int first_seen(const std::string &text)
{
    return key_script.first_seen(text);
}

void scribble_status_row()
{
    for (int x = 0; x < kScreenColumns; ++x)
        shadow_screen.cells[24][x] = ScreenCell{'#', 0x07};
}

bool status_line_shown(const ShadowScreen &s)
{
    // The label is exactly 15 characters with its leading blank, so one left-over '#' from
    // scribble_status_row makes the comparison fail.
    return text_at(s, 0, 24, 15) == " Alt-Z for Help";
}

void SetupScreens::SetUp()
{
    ProgramTest::SetUp();
    // Keys come only from the script: the console reads an empty pipe.
    ASSERT_TRUE(os_pipe(input));
    cfg = dir.file("KESTROVA.CFG");
    settings_path = cfg;
    key_script.play({});
    key_script.on_wait = nullptr;
    key_script.attach(input[0], -1);
}

void SetupScreens::TearDown()
{
    key_script.detach();
    key_queue_reset();
    port_reset();
    console_input_forget();
    console_reset();
    os_close(input[0]);
    os_close(input[1]);
}

void SetupScreens::run(const Keys &keys)
{
    key_script.play(keys.list);
}
