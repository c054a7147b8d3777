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
    void (*run)();
};

// One row per command key; a key not listed goes to the remote system.
constexpr CommandKey kCommandKeys[] = {
    {Key::alt_a, run_editor},
    {Key::alt_b, scrollback_view},
    {Key::alt_c, clear_screen},
    {Key::alt_d, directory_screen},
    {Key::alt_e, command_toggle_echo},
    {Key::alt_f, dos_functions_menu},
    {Key::alt_g, send_init_string},
    {Key::alt_h, hang_up},
    {Key::alt_i, save_screen_image},
    {Key::alt_j, run_shell},
    {Key::alt_k, macro_editor},
    {Key::alt_l, command_capture},
    {Key::alt_m, command_misc_menu},
    {Key::alt_o, setup_menu},
    {Key::alt_p, comm_params_screen},
    {Key::alt_q, queue_redial},
    {Key::alt_r, download_command},
    {Key::alt_s, upload_command},
    {Key::alt_t, command_terminal_menu},
    {Key::alt_u, command_toggle_usage_log},
    {Key::alt_v, run_dos_command},
    {Key::alt_w, wait_for_call},
    {Key::alt_x, command_exit},
    {Key::alt_y, chat_mode},
    {Key::alt_z, command_help},
    {Key::alt_digit(8), command_toggle_status_line},
    {Key::ctrl_space, command_toggle_printer},
    {Key::shift_tab, command_toggle_addlf},
    {Key::ctrl_end, send_break},
    {Key::pgdn, download_command},
    {Key::pgup, upload_command},
};

}  // namespace

void command_help()
{
    KeyCode key = help_screen();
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
        if (command.key == key) {
            command.run();
            return 1;
        }
    }
    return 0;
}
