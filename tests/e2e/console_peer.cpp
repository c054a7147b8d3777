// A small program on the console library, for the tmux check: it draws a framed screen,
// shows the code of each key, follows window changes, and ends on SIGTERM or SIGHUP
// giving the terminal back.
#include <cstdio>
#include <unistd.h>

#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"

int main(int argc, char **argv)
{
    settings.mfore = 14;
    settings.mback = 1;
    settings.mbord = 11;
    settings.mbold = 15;
    if (argc > 1) {
        FILE *f = fopen(argv[1], "w");
        if (f != nullptr) {
            fprintf(f, "%d\n", static_cast<int>(getpid()));
            fclose(f);
        }
    }
    console_input_open();
    if (!console_init()) {
        fputs("Kestrova must be run in a console window.\n", stderr);
        return 1;
    }
    console_set_title("Kestrova - console check");
    screen_fill(0, 0, 80, 25, 0xB1, 0x17);
    popup_frame(10, 5, 60, 10, "Console check");
    screen_put_text(14, 8, "Kestrova console check", attr_window());
    screen_put_text(0, 24, "bottom-left", 0x70);
    screen_put_text(68, 24, "bottom-right", 0x70);
    cursor_goto(14, 10);
    int keys = 0;
    while (!console_end_requested()) {
        for (KeyCode key = key_poll(); key >= 0; key = key_poll())
            screen_printf(14, 10, attr_window(), "key %d (%d keys)   ", key, ++keys);
        screen_flush();
        console_wait_input(-1, 40);
    }
    console_close();
    console_input_restore();
    return 0;
}
