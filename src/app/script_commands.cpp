#include "app/script_commands.h"

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/terminal_pass.h"
#include "base/helpers.h"
#include "config/settings.h"
#include "console/shadow_screen.h"
#include "dialdir/dial_directory.h"
#include "console/widgets.h"
#include "modem/connection_state.h"
#include "modem/dialer.h"
#include "script/script_engine.h"
#include "ui/connection_screens.h"
#include "ui/dialer_window.h"
#include "ui/status_line.h"
#include "ui/transfer_commands.h"

namespace {

constexpr int kFlashMs = 900;

int dial(int entry, const char *number)
{
    int result = number != nullptr ? dialer_run(nullptr, 0, number) : dialer_run(&entry, 1, nullptr);
    return result >= 0 ? 1 : 0;
}

int upload(int protocol, const char *const *paths, int count)
{
    return upload_run(protocol, paths, count, transfer_run_on_port());
}

int download(int protocol, const char *name, std::vector<std::string> *names)
{
    return download_run(protocol, name, transfer_run_on_port(), names);
}

void status_changed()
{
    status_line_update();
    screen_flush();
}

}  // namespace

void script_command_run_entry_script()
{
    if (!connection.entry_script_due || script_running())
        return;
    connection.entry_script_due = false;
    if (!connection.online || connection.entry_index < 0 || connection.entry_index >= dialdir.count)
        return;
    const char *script = dialdir.entries[static_cast<size_t>(connection.entry_index)].script;
    // A bare name is one of the scripts folder's.
    bool bare = true;
    for (const char *c = script; *c != '\0'; ++c)
        bare = bare && !is_path_separator(*c);
    std::string path = bare ? path_join(std::string(settings.scriptdir), script) : std::string(script);
    script_command_run(path.c_str(), true);
}

void script_command_run(const char *path, bool after_dial)
{
    if (script_running()) {
        message_flash("A script is running already.", kFlashMs);
        return;
    }
    ScriptHost host;
    host.events = &connection_screens;
    host.key = main_loop_key;
    host.tick = main_loop_tick;
    host.dial = dial;
    host.upload = upload;
    host.download = download;
    host.capture_stamps = capture_line_stamps;
    host.status_changed = status_changed;
    ScriptResult result = script_run(path, host, after_dial && connection.online ? &dial_after_connect : nullptr);
    if (result.end == ScriptOutcome::stopped)
        message_flash("Script ended.", kFlashMs);
}
