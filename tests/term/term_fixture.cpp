#include "term_fixture.h"

#include "base/program_paths.h"
#include "base/run_state.h"
#include "config/session.h"
#include "config/settings_file.h"
#include "term/term_capture.h"

void term_layer_reset()
{
    program_dir_set("/tmp/");
    settings_defaults();
    session_from_settings();
    run_state_reset();
    capture_reset();
}
