#include "app/main_loop.h"

#include "config/settings.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "app/command_keys.h"
#include "base/run_state.h"
#include "modem/connection.h"
#include "modem/line_watch.h"
#include "modem/modem_send.h"
#include "port/outgoing_queue.h"
#include "port/port_io.h"
#include "ui/connection_screens.h"
#include "ui/idle_wait.h"
#include "ui/status_line.h"
#include "term/line_wait.h"
#include "term/term_emulate.h"
#include "term/term_keys.h"
#include "term/term_screen.h"
#include "ui/transfer_commands.h"
#include "transfer/autodetect.h"
#include "transfer/transfer_session.h"

namespace {

constexpr int kReceiveChunk = 8192;
constexpr int kKeysPerPass = 65;  // so neither a data flood nor key repeat starves the other

void toggle_doorway_mode()
{
    doorway_mode = !doorway_mode;
    message_flash(doorway_mode ? "DOORWAY mode is now ON (Alt-= to exit)" : "DOORWAY mode is now OFF", 800);
    status_line_update();
}

}  // namespace

void main_loop_key(KeyCode key)
{
    status_line_notice_seen();
    if (key == Key::alt_equals) {
        toggle_doorway_mode();
        return;
    }
    if (doorway_mode) {
        term_send_key(key);
        return;
    }
    if (command_dispatch(key))
        return;
    // A function key's macro goes through the modem sender so its ^ and ~ are obeyed.
    if (key >= Key::f1 && key <= Key::f10 && settings.macro[key - Key::f1][0] != '\0') {
        modem_send(settings.macro[key - Key::f1]);
        return;
    }
    term_send_key(key);
}

void main_loop_run()
{
    static unsigned char received[kReceiveChunk];
    while (!exit_requested) {
        // A hang-up or termination ends the program as the exit command does, unasked.
        if (console_end_requested()) {
            exit_requested = true;
            break;
        }
        // The terminal's height follows the window before anything is drawn this pass.
        term_fit_window();
        int n = port_read(received, kReceiveChunk);
        if (n > 0) {
            modem_watch(received, n, connection_screens);
            int start = settings.zmodauto ? zmodem_autodetect(received, n) : 0;
            if (start > 0) {
                // What came before the Zmodem start is shown; the rest belongs to the download.
                term_write(received, static_cast<size_t>(start - 1));
                screen_flush();
                download_run(kProtocolZmodem, nullptr, transfer_run_on_port());
                continue;
            }
            term_write(received, static_cast<size_t>(n));
        }

        int handled = 0;
        while (handled < kKeysPerPass) {
            KeyCode key = key_poll();
            if (key < 0 || exit_requested)
                break;
            ++handled;
            main_loop_key(key);
        }

        port_flush_replies();
        line_watch(connection_screens);
        carrier_watch(connection_screens);
        int columns = 0;
        int rows = 0;
        term_size(&columns, &rows);
        port_set_window(columns, rows);
        status_line_tick();
        screen_flush();
        if (n <= 0 && handled == 0)
            wait_port_or_key(idle_wait_ms());
    }
}
