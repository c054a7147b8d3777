#include "app/terminal_pass.h"

#include "app/command_keys.h"
#include "base/run_state.h"
#include "config/settings.h"
#include "console/widgets.h"
#include "modem/connection.h"
#include "modem/line_watch.h"
#include "modem/modem_send.h"
#include "port/outgoing_queue.h"
#include "port/port_io.h"
#include "port/typed_queue.h"
#include "term/term_capture.h"
#include "term/term_keys.h"
#include "term/term_screen.h"
#include "ui/connection_screens.h"
#include "ui/hex_view.h"
#include "ui/status_line.h"

namespace {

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
    // A command may keep the user a while: what came so far is in the capture file first.
    capture_flush();
    if (command_dispatch(key))
        return;
    // A function key's macro goes through the modem sender so its ^ and ~ are obeyed.
    if (key >= Key::f1 && key <= Key::f10 && settings.macro[key - Key::f1][0] != '\0') {
        modem_send(settings.macro[key - Key::f1]);
        return;
    }
    term_send_key(key);
}

void main_loop_tick()
{
    port_flush_replies();
    port_flush_typed();
    line_watch(connection_screens);
    carrier_watch(connection_screens);
    int columns = 0;
    int rows = 0;
    term_size(&columns, &rows);
    port_set_window(columns, rows);
    status_line_tick();
    hex_view_flush();
}
