/*
 * Runs the program from its arguments to its exit code: 0 after the usage text or a normal run, 1
 * when there is no terminal. program_dir_init comes before the settings path is joined from
 * program_dir, and the settings are loaded before the two directories they name are made.
 */
#include "core/startup.h"

#include <cstdio>

#include "config/settings.h"
#include "core/command_line.h"
#include "core/common/helpers.h"
#include "core/common/program_paths.h"
#include "core/common/run_state.h"
#include "core/logs/debug_trace.h"
#include "core/logs/usage_log.h"
#include "platform/filesystem.h"
#include "platform/process_env.h"

namespace {

void settings_path_init(const StartOptions &options)
{
    path_join(settings_path, sizeof settings_path, program_dir,
              options.config_name[0] != '\0' ? options.config_name : "KESTROVA.CFG");
}

// Settings from the file, or the defaults written to a new file.
void settings_startup(const StartOptions &options)
{
    settings_defaults();
    // A failed load writes the defaults out before the command line is applied, so its options
    // override this run without ending up in the new file.
    if (!settings_load(settings_path))
        settings_save(settings_path);
    command_line_apply(options);
}

void program_exit()
{
    usage_log_write("Kestrova exited");
}

}  // namespace

int program_main(int argc, const char *const *argv)
{
    run_state_reset();
    program_dir_init();
    StartOptions options = command_line_parse(argc, argv);
    // Returns before the settings are touched, so asking for usage creates no file or directory.
    if (options.show_usage) {
        fputs(kUsageText, stdout);
        return 0;
    }
    settings_path_init(options);
    settings_startup(options);
    platform_make_dir(settings.downdir);
    platform_make_dir(settings.updir);
    debug_trace("start-up: settings %s, COM%d at %d bps", settings_path, static_cast<int>(settings.port),
                static_cast<int>(settings.baud));

    if (!platform_stdio_is_terminal()) {
        fputs("Kestrova must be run in a console window.\n", stderr);
        return 1;
    }

    usage_log_write("Kestrova started");
    program_exit();
    return 0;
}
