#include "app/main_loop.h"

#include "config/settings.h"
#include "console/shadow_screen.h"
#include "app/command_keys.h"
#include "app/script_commands.h"
#include "base/run_state.h"
#include "modem/connection.h"
#include "port/line_map.h"
#include "port/port_io.h"
#include "port/typed_queue.h"
#include "ui/connection_screens.h"
#include "ui/idle_wait.h"
#include "term/hex_dump.h"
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
constexpr int kLongestKeyBytes = 8;  // what one key sends at most (a VT102 key, a UTF-8 character)

// A key that runs something here rather than going to the line.
bool runs_here(KeyCode key)
{
    if (key == Key::alt_equals)
        return true;
    return !doorway_mode && command_key_known(key) != 0;
}

// Keys of this pass, in order. While the typed queue has no room for another key, a
// command key the user typed after the waiting ones (pasted text) still runs: what was
// pasted before it keeps its place for the line. True when the line holds keys back.
bool take_keys(int &handled)
{
    handled = 0;
    while (handled < kKeysPerPass && !exit_requested) {
        bool pasted = false;
        KeyCode key = Key::none;
        if (port_typed_room() >= kLongestKeyBytes) {
            key = key_poll_text(&pasted);
        } else {
            key_decode_events(0);
            KeyCode next = key_queue_peek_typed();
            if (next < 0 || !runs_here(next))
                return key_queue_count() > 0;
            key = key_poll();
        }
        if (key < 0)
            break;
        ++handled;
        // Pasted text is never a command: it goes to the line as it is.
        if (pasted)
            term_send_key(key);
        else
            main_loop_key(key);
    }
    return false;
}

}  // namespace

void main_loop_run()
{
    static unsigned char received[kReceiveChunk];
    while (!exit_requested) {
        // A hang-up or termination ends the program as the exit command does, unasked.
        if (console_end_requested()) {
            exit_requested = true;
            break;
        }
        // A directory entry's script begins before the far side's first words are read.
        script_command_run_entry_script();
        // The terminal's height follows the window before anything is drawn this pass.
        term_fit_window();
        int n = port_read(received, kReceiveChunk);
        if (n > 0) {
            hex_dump_add(HexDirection::received, received, static_cast<size_t>(n));
            modem_watch(received, n, connection_screens);
            int start = settings.zmodauto ? zmodem_autodetect(received, n) : 0;
            if (start > 0) {
                // What came before the Zmodem start is shown; the rest belongs to the download.
                term_write(received, static_cast<size_t>(start - 1));
                screen_flush();
                download_run(kProtocolZmodem, nullptr, transfer_run_on_port());
                continue;
            }
            int kermit_start = settings.kermauto ? kermit_autodetect(received, n) : 0;
            if (kermit_start > 0) {
                // The receiver's first NAK makes the sender repeat its Send-Init at once.
                term_write(received, static_cast<size_t>(kermit_start - 1));
                screen_flush();
                download_run(kProtocolKermit, nullptr, transfer_run_on_port());
                continue;
            }
            int shown = line_map_received(received, n);
            term_write(received, static_cast<size_t>(shown));
        }

        int handled = 0;
        bool held = take_keys(handled);

        main_loop_tick();
        if (n <= 0 && handled == 0) {
            if (held)
                wait_port_or_more_keys(idle_wait_ms());
            else
                wait_port_or_key(idle_wait_ms());
        }
    }
}
