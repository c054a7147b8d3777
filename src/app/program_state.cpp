#include "app/program_state.h"

#include "app/commands.h"
#include "app/outside_commands.h"
#include "base/debug_trace.h"
#include "base/program_paths.h"
#include "base/run_state.h"
#include "config/session.h"
#include "config/settings_file.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "dialdir/dial_directory.h"
#include "dialdir/last_dial_list.h"
#include "modem/connection_state.h"
#include "modem/line_watch.h"
#include "platform/data_protection.h"
#include "platform/signals.h"
#include "port/serial_port.h"
#include "term/hex_dump.h"
#include "term/term_capture.h"
#include "term/term_screen.h"
#include "transfer/autodetect.h"
#include "transfer/zmodem_frames.h"
#include "ui/directory_save_report.h"
#include "ui/directory_screen.h"
#include "ui/hex_view.h"
#include "ui/status_line.h"
#include "ui/transfer_commands.h"
#include "ui/upload_selector.h"

namespace {

void program_paths_reset()
{
    program_dir.clear();
    state_dir.clear();
    download_dir.clear();
    upload_dir.clear();
    places_notice.clear();
    settings_path.clear();
}

}  // namespace

// Bottom layer first: a reset above may read what one below holds (term_init reads the
// settings and the shadow screen's height).
void program_state_reset()
{
    platform_protection_reset();
    platform_signals_reset();

    run_state_reset();
    debug_trace_reset();
    program_paths_reset();

    settings_defaults();
    session_reset();

    dialdir_reset();
    last_dial_list_clear();

    port_reset();

    console_reset();
    console_input_forget();

    capture_reset();
    term_init();
    hex_dump_clear();
    hex_view_reset();

    connection_state_reset();
    line_watch_reset();

    zmodem_autodetect_reset();
    kermit_autodetect_reset();
    zm_link = ZmodemLink{};

    save_report_reset();
    status_line_reset();
    directory_screen_reset();
    transfer_title[0] = '\0';
    dir_list.clear();

    outside_commands_reset();
    capture_stamps_reset();
}
