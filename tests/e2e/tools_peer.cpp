// A small program on the console, the terminal and the core, for the tmux check of the
// commands that hand the terminal to outside programs: it shows a terminal screen and
// runs Alt-V, Alt-J, Alt-A, Alt-F and Alt-B as the program's dispatcher does; Alt-X ends.
#include <cstdio>
#include <cstdlib>

#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/shadow_screen.h"
#include "core/common/program_paths.h"
#include "core/dos_functions.h"
#include "core/outside_commands.h"
#include "term/scrollback_viewer.h"
#include "term/term_screen.h"

int main(int argc, char **argv)
{
    program_dir_set(argc > 1 ? argv[1] : "./");
    settings_defaults();
    const char *editor = getenv("PEER_EDITOR");
    if (editor != nullptr)
        snprintf(settings.editor, sizeof settings.editor, "%s", editor);
    term_init();
    console_input_open();
    if (!console_init()) {
        fputs("Kestrova must be run in a console window.\n", stderr);
        return 1;
    }
    for (int r = 0; r < 24; ++r) {
        char line[80];
        snprintf(line, sizeof line, "TERMINAL SCREEN LINE %02d", r);
        screen_put_text(0, r, line, 0x07);
    }
    screen_fill(0, 24, 80, 1, ' ', 0x4E);
    screen_put_text(1, 24, "STATUS LINE", 0x4E);
    cursor_goto(24, 23);
    while (!console_end_requested()) {
        KeyCode key = key_wait();
        if (key == Key::alt_x)
            break;
        if (key == Key::alt_v)
            run_dos_command();
        else if (key == Key::alt_j)
            run_shell();
        else if (key == Key::alt_a)
            run_editor();
        else if (key == Key::alt_f)
            dos_functions_menu();
        else if (key == Key::alt_b)
            scrollback_view();
    }
    console_close();
    console_input_restore();
    return 0;
}
