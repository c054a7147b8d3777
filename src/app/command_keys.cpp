#include "app/command_keys.h"

#include "config/settings.h"
#include "console/draw.h"
#include "console/widgets.h"
#include "ui/setup.h"
#include "app/commands.h"
#include "ui/chat_mode.h"
#include "ui/dos_functions.h"
#include "ui/help_screen.h"
#include "app/outside_commands.h"
#include "ui/connection_screens.h"
#include "ui/dialer_window.h"
#include "ui/directory_screen.h"
#include "modem/connection.h"
#include "modem/modem_send.h"
#include "platform/system_words.h"
#include "port/port_io.h"
#include "term/term_capture.h"
#include "ui/scrollback_viewer.h"
#include "term/term_screen.h"
#include "ui/transfer_commands.h"

namespace {

constexpr int kBreakMs = 300;
constexpr int kFlashMs = 900;

void clear_screen()
{
    term_clear();
}

void send_init_string()
{
    modem_init();
}

void hang_up()
{
    modem_hangup(connection_screens);
}

void wait_for_call()
{
    if (settings.autoanswer[0] == '\0')
        return;
    modem_send(settings.autoanswer);
    message_flash("Modem set to answer incoming calls.", kFlashMs);
}

void save_screen_image()
{
    screen_image_save();
}

void send_break()
{
    port_send_break(kBreakMs);
}

struct CommandKey {
    KeyCode key;
    void (*run)();  // none for a key the main loop runs itself
    const char *label = nullptr;  // on the help screen; none for a key not listed there
    HelpGroup group = HelpGroup::none;
    const char *SystemWords::*word = nullptr;  // the label in the system's own words instead
};

using G = HelpGroup;

// One row per command key; a key not listed goes to the remote system. The rows are in
// the help screen's order: the main functions as its lines read, left then right.
constexpr CommandKey kCommandKeys[] = {
    {Key::alt_d, directory_screen, "Dialing directory", G::main},
    {Key::alt_q, queue_redial, "Queue Redial #s", G::main},
    {Key::alt_s, upload_command, "Send files", G::main},
    {Key::alt_r, download_command, "Receive files", G::main},
    {Key::alt_x, command_exit, "Exit Kestrova", G::main},
    {Key::alt_g, send_init_string, "Modem init (Go)", G::main},
    {Key::alt_p, comm_params_screen, "Comm Parameters", G::main},
    {Key::alt_o, setup_menu, "cOnfigure", G::main},
    {Key::alt_k, macro_editor, "Key defs./macros", G::main},
    {Key::alt_t, command_terminal_menu, "Terminal emulation", G::main},
    {Key::alt_l, command_capture, "Capture toggle", G::main},
    {Key::alt_b, scrollback_view, "Scroll Back", G::main},
    {Key::alt_f, dos_functions_menu, nullptr, G::main, &SystemWords::file_functions_label},
    {Key::alt_j, run_shell, nullptr, G::main, &SystemWords::shell_label},
    {Key::alt_h, hang_up, "Hang-up modem", G::main},
    {Key::alt_c, clear_screen, "Clear screen", G::main},
    {Key::alt_u, command_toggle_usage_log, "Usage Log toggle", G::main},
    {Key::alt_m, command_misc_menu, "Misc. functions", G::main},

    {Key::alt_a, run_editor, "Run editor", G::other},
    {Key::alt_e, command_toggle_echo, "Local echo", G::other},
    {Key::alt_i, save_screen_image, "Screen Image", G::other},
    {Key::alt_v, run_dos_command, nullptr, G::other, &SystemWords::shell_command},
    {Key::alt_w, wait_for_call, "Wait for call", G::other},
    {Key::alt_y, chat_mode, "Chat Mode", G::other},
    {Key::alt_digit(8), command_toggle_status_line, "Status Toggle", G::other},
    // The main loop takes Alt-= before any command, so that it ends DOORWAY mode too.
    {Key::alt_equals, nullptr, "DOORWAY mode", G::other},
    {Key::ctrl_space, command_toggle_printer, "Printer on/off", G::other},
    {Key::ctrl_end, send_break, "Send BREAK", G::other},
    {Key::shift_tab, command_toggle_addlf, "Add LF Toggle", G::other},
    {Key::alt_n, command_run_script, "Run script", G::other},

    {Key::alt_z, command_help},
    {Key::pgdn, download_command},
    {Key::pgup, upload_command},
};

constexpr int listed(HelpGroup group)
{
    int count = 0;
    for (const CommandKey &command : kCommandKeys)
        count += command.group == group ? 1 : 0;
    return count;
}
static_assert(listed(G::main) <= kHelpMainEntries && listed(G::other) <= kHelpOtherEntries,
              "more command keys than the help screen has lines for");

}  // namespace

std::vector<HelpEntry> command_help_entries()
{
    std::vector<HelpEntry> entries;
    for (const CommandKey &command : kCommandKeys)
        entries.push_back({command.key, command.word != nullptr ? platform_words().*command.word : command.label,
                           command.group});
    return entries;
}

void command_help()
{
    KeyCode key = help_screen(command_help_entries());
    if (key != 0)
        command_dispatch(key);
}

int command_key_known(KeyCode key)
{
    for (const CommandKey &command : kCommandKeys)
        if (command.key == key)
            return 1;
    return 0;
}

int command_dispatch(KeyCode key)
{
    for (const CommandKey &command : kCommandKeys) {
        if (command.key == key && command.run != nullptr) {
            command.run();
            return 1;
        }
    }
    return 0;
}
