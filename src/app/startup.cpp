#include "app/startup.h"

#include <cstdio>
#include <string>

#include "config/cnf_import.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "base/file_messages.h"
#include "base/helpers.h"
#include "base/line_stamp.h"
#include "base/program_paths.h"
#include "base/run_state.h"
#include "app/main_loop.h"
#include "app/script_commands.h"
#include "base/debug_trace.h"
#include "ui/setup.h"
#include "base/usage_log.h"
#include "modem/modem_send.h"
#include "dialdir/dial_directory.h"
#include "dialdir/fon_import.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/process_env.h"
#include "platform/system_words.h"
#include "port/line_map.h"
#include "port/raw_log.h"
#include "port/serial_port.h"
#include "ui/dialer_window.h"
#include "ui/hex_view.h"
#include "ui/status_line.h"
#include "term/term_capture.h"
#include "term/term_emulate.h"
#include "term/term_host.h"
#include "term/term_screen.h"

namespace {

// The console's own host, with the status line redrawn whenever the terminal changes it.
TermHost full_term_host()
{
    TermHost host = term_console_host;
    host.status_changed = [](void *) { status_line_update(); };
    return host;
}

// The banner stays readable for a moment before a /D dial covers it.
constexpr uint32_t kStartDialDelayMs = 1500;

void settings_path_init(const StartOptions &options)
{
    settings_path = path_join(program_dir, !options.config_name.empty() ? options.config_name.c_str() : "KESTROVA.CFG");
}

// Set when a first start took its settings from a legacy LEGACY.CNF.
bool legacy_cnf_imported = false;

// Start-up problems with the program's own files, shown under the banner.
std::string file_notices;

// A legacy file in the settings folder, or else in the current directory; empty for none.
std::string legacy_file(const char *name)
{
    std::string path = path_join(program_dir, name);
    if (!file_exists(path.c_str()))
        path = name;
    return file_exists(path.c_str()) ? path : std::string();
}

void import_legacy_cnf()
{
    std::string path = legacy_file("LEGACY.CNF");
    if (!path.empty())
        legacy_cnf_imported = cnf_import(path.c_str()) == 1;
}

// A save killed half-way (kill -9, a crash) leaves its temporary file beside the target;
// the old file stayed whole, so the leftover is only clutter once its process is gone.
void remove_abandoned_saves(const std::string &path)
{
    int removed = platform_remove_abandoned_temps(path_folder(path.c_str()).c_str(), path_base_name(path.c_str()));
    if (removed > 0)
        debug_trace("start-up: %d temporary file(s) of an unfinished save of %s removed", removed, path.c_str());
}

// Settings from the file, or the defaults (or legacy values) written to a new file.
void settings_startup(const StartOptions &options)
{
    remove_abandoned_saves(settings_path);
    settings_defaults();
    if (!settings_load(settings_path.c_str())) {
        import_legacy_cnf();
        if (int code = 0; !settings_save(settings_path.c_str(), &code))
            file_notices += write_failure_text(settings_path.c_str(), code) + "\n";
    }
    // /P and /B are defaults like any other, so the session starts from them too.
    command_line_apply(options);
    session_from_settings();
    command_line_apply_session(options);
}

// Entries taken from LEGACY.FON on a start without a directory file; -1 for none.
int legacy_fon_imported = -1;

// The directory beside the program, or a new one (from LEGACY.FON when there is one).
void dialdir_startup()
{
    std::string path = path_join(program_dir, "KESTROVA.DIR");
    remove_abandoned_saves(path);
    if (file_exists(path.c_str())) {
        dialdir_load(path.c_str());
        return;
    }
    dialdir_load(path.c_str());
    std::string legacy = legacy_file("LEGACY.FON");
    if (!legacy.empty())
        legacy_fon_imported = fon_import(legacy.c_str(), true);
    if (legacy_fon_imported < 0)
        dialdir_save();
    if (!dialdir.save_failure.empty())
        file_notices += dialdir.save_failure + "\n";
    dialdir.report_pending = false;  // said under the banner
}

// The port with its flow and line settings (a DEVICE argument is this run's COMn); the
// message when it cannot be opened. A run that calls an address opens no port: nothing is
// typed into a device the call does not need, and the port is opened when the user dials
// a modem number or chooses one with Alt-P.
// A DEVICE is a direct line (a board's console, a three-wire cable): no flow control
// unless --flow asks, since hardware flow on a cable without its lines lets nothing through.
void port_startup(const StartOptions &options)
{
    switch (options.flow) {
    case FlowChoice::unset:
        if (options.device.empty())
            port_set_flow(settings.xonxoff, settings.ctsrts, settings.dsrdtr);
        else
            port_set_flow(0, 0, 0);
        break;
    case FlowChoice::none:
        port_set_flow(0, 0, 0);
        break;
    case FlowChoice::hard:
        port_set_flow(0, 1, 0);
        break;
    case FlowChoice::soft:
        port_set_flow(1, 0, 0);
        break;
    }
    port_set_line(session.baud, session.parity, session.data, session.stop);
    line_map_set(options.map);
    if (!options.device.empty())
        port_set_run_device(settings.port, command_line_device_path(options.device).c_str());
    if (options.address.empty())
        port_open(settings.port);
}

// Local text wrapped at word boundaries to the terminal's width.
void show_wrapped(const std::string &text)
{
    term_show_text(word_wrap(text.c_str(), 79).c_str());
}

void greet(const StartOptions &options)
{
    char banner[96];
    snprintf(banner, sizeof banner, "Kestrova v1.1 for %s - a modem communications program\n", platform_build_name());
    term_show_text(banner);
    term_show_text("Serial ports COM1-COM4 (and up), Hayes AT command modems.\n");
    term_show_text("\n\n\n");
    term_show_text("Press ALT-Z for help on special keys.\n\n");
    if (!places_notice.empty())
        show_wrapped(places_notice + "\n");
    if (!file_notices.empty())
        show_wrapped(file_notices);
    if (options.timestamps)
        capture_stamps_for_run(timestamps_time_of_day);
    if (!options.log_path.empty() && !capture_open(options.log_path.c_str(), capture_line_stamps()))
        show_wrapped("The log file " + options.log_path + " could not be opened.\n");
    if (!options.log_raw_path.empty() && !raw_log_open(options.log_raw_path.c_str()))
        show_wrapped("The raw log file " + options.log_raw_path + " could not be opened.\n");
    bool port_wanted = options.address.empty();  // an address call leaves it closed
    if (port_wanted && !port_is_open()) {
        std::string why = port_open_failure(static_cast<int>(settings.port));
        show_wrapped(why + (serial_port.refused_console ? ".\n" : ".\nPress Alt-P to select a port.\n"));
    } else if (port_wanted && !options.no_init && (options.device.empty() || options.force_init)) {
        // A DEVICE is a direct line: "ATZ" at a bootloader's prompt is a command.
        modem_init();
    }
    if (legacy_cnf_imported)
        term_show_text("(Settings were imported from LEGACY.CNF.)\n");
    if (legacy_fon_imported >= 0) {
        char message[96];
        snprintf(message, sizeof message, "(%d dialing directory entries were imported from LEGACY.FON.)\n",
                 legacy_fon_imported);
        term_show_text(message);
    }
}

// Start-up undone in reverse; also the way out after a hang-up or termination signal.
void program_exit()
{
    usage_log_write(usage_file(settings), "Kestrova exited");
    capture_close();
    raw_log_close();
    port_close();
    console_close();
    console_input_restore();
}

}  // namespace

int program_main(int argc, const char *const *argv)
{
    run_state_reset();
    legacy_cnf_imported = false;
    legacy_fon_imported = -1;
    file_notices.clear();
    // Nothing is read or made before the switches that only print are seen.
    StartOptions options = command_line_parse(argc, argv);
    if (!options.error.empty()) {
        fprintf(stderr, "kestrova: %s\nTry 'kestrova --help'.\n", options.error.c_str());
        return 2;
    }
    if (options.show_help) {
        fputs(kHelpText, stdout);
        return 0;
    }
    if (options.show_version) {
        fputs(kVersionText, stdout);
        return 0;
    }
    program_dir_init();
    settings_path_init(options);
    settings_startup(options);
    platform_make_dir(settings.downdir);
    platform_make_dir(settings.updir);
    debug_trace("start-up: settings %s%s, COM%d at %d bps", settings_path.c_str(),
                legacy_cnf_imported ? " (imported from LEGACY.CNF)" : "", static_cast<int>(settings.port),
                static_cast<int>(settings.baud));

    // Raw input mode makes Ctrl-C an ordinary key, and poll() needs no timer resolution.
    console_input_open();
    if (!console_init()) {
        console_input_restore();
        fprintf(stderr, "Kestrova must be run in a %s.\n", platform_words().window);
        return 1;
    }
    console_set_title("Kestrova - modem communications program");
    console_set_exact_palette(settings.exactcol != 0);
    static const TermHost term_host = full_term_host();
    term_init(&term_host);
    term_fit_window();  // a tall screen from the first frame, and for a /D call's size

    dialdir_startup();
    debug_trace("start-up: %d directory entries from %s%s", dialdir.count, dialdir.dir_path.c_str(),
                legacy_fon_imported >= 0 ? " (imported from LEGACY.FON)" : "");
    if (dialdir.lines_ignored)
        debug_trace("start-up: the directory file goes on after %d entries; the rest was ignored", kDialEntriesMax);

    port_startup(options);
    greet(options);
    if (options.hex)
        term_hex_view_set(true);

    usage_log_write(usage_file(settings), "Kestrova started");
    status_line_update();
    screen_flush();
    if (options.dial_entry >= 1 && options.dial_entry <= dialdir.count) {
        platform_sleep_ms(kStartDialDelayMs);
        int entry = options.dial_entry - 1;
        dialer_run(&entry, 1, nullptr);
    } else if (!options.address.empty()) {
        dialer_run(nullptr, 0, options.address.c_str());
    }
    script_command_run_entry_script();
    if (!options.script_path.empty())
        script_command_run(options.script_path.c_str(), options.dial_entry >= 1 || !options.address.empty());

    main_loop_run();
    program_exit();
    return exit_status;
}
