// The commands that are a menu: terminal emulation, capture, and Misc. functions with
// its port status box.
#include <cstdio>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "base/helpers.h"
#include "base/program_paths.h"
#include "base/line_stamp.h"
#include "modem/connection_state.h"
#include "modem/modem_send.h"
#include "platform/clock.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "term/term_capture.h"
#include "term/term_screen.h"
#include "ui/hex_view.h"

namespace {

constexpr int kBreakMs = 300;

int run_stamps = timestamps_off;  // --timestamps, when the setting itself is off

const char *on_off(int status, int bit)
{
    return on_off_name((status & bit) != 0);
}

}  // namespace

LineStamps capture_line_stamps()
{
    // Offline, "the call" is the capture itself: its seconds count from its opening.
    uint32_t began = connection.online ? connection.online_since : platform_tick_ms();
    int mode = settings.timestamps != timestamps_off ? settings.timestamps : run_stamps;
    return LineStamps{.mode = mode, .call_began_ms = began, .clock = stamp_clock_now};
}

void capture_stamps_for_run(int mode)
{
    run_stamps = mode;
}

void capture_stamps_reset()
{
    run_stamps = timestamps_off;
}

void command_terminal_menu()
{
    // The emulations, then the hex view's switch: it changes what is shown, not the emulation.
    const char *items[kEmulationCount + 1];
    for (int i = 0; i < kEmulationCount; ++i)
        items[i] = kEmulationNames[i];
    items[kEmulationCount] = term_hex_view_on() ? "&Hex view: on" : "&Hex view: off";
    int current = term_hex_view_on() ? kEmulationCount : emulation_valid(session.terminal) ? session.terminal : 0;
    int choice = menu_choose("Terminal emulation", items, kEmulationCount + 1, current, nullptr,
                             MenuPlacement{.x = 30, .y = 10, .text_offset = 9, .width = 26});
    if (choice < 0)
        return;
    if (choice == kEmulationCount) {
        term_hex_view_set(!term_hex_view_on());
        return;
    }
    term_set_emulation(choice);
    term_reset();
}

void command_capture()
{
    if (!capture_is_open()) {
        char path[kPathFieldSize];
        path_join(path, sizeof path, program_dir.c_str(), settings.capfile);
        if (prompt_input("Capture", "File name:", path, kPathFieldSize - 1, 40) != 1)
            return;
        trim_blanks(path);
        if (path[0] == '\0')
            return;
        if (!capture_open(path, capture_line_stamps()))
            message_wait("Capture", "Unable to open the capture file.");
        return;
    }
    static const char *const kItems[] = {"&Close", "&Pause", "&Unpause", "e&Xit"};
    switch (menu_choose("Capture", kItems, 4, 0, nullptr)) {
    case 0:
        capture_close();
        break;
    case 1:
        capture_set_paused(true);
        break;
    case 2:
        capture_set_paused(false);
        break;
    default:
        break;
    }
}

void port_status_text(char *out, size_t size, int (*read_status)())
{
    if (!port_is_open()) {
        snprintf(out, size, "The comm port is not open.");
        return;
    }
    char name[300];
    port_describe(port_number(), name, sizeof name);
    int status = read_status();
    if (status < 0) {
        snprintf(out, size, "%s is open; the modem status lines\ncannot be read on this port.", name);
        return;
    }
    snprintf(out, size,
             "%s   %ld,%c,%d,%d\n\nCarrier detect (CD) .. %s\nClear to send (CTS) .. %s\n"
             "Data set ready (DSR) . %s\nRing indicator (RI) .. %s",
             name, static_cast<long>(session.baud), session.parity, static_cast<int>(session.data),
             static_cast<int>(session.stop), on_off(status, 0x80), on_off(status, 0x10), on_off(status, 0x20),
             on_off(status, 0x40));
}

void command_misc_menu()
{
    static const char *const kItems[] = {
        "Send modem &init string", "Put modem in &answer mode", "&Reset terminal", "Toggle &alarm",
        "Send &BREAK",             "Show &port status",         "e&Xit",
    };
    switch (menu_choose("Misc. functions", kItems, 7, 0, nullptr)) {
    case 0:
        modem_init();
        break;
    case 1:
        if (settings.autoanswer[0] != '\0')
            modem_send(settings.autoanswer);
        break;
    case 2:
        term_reset();
        term_clear();
        break;
    case 3:
        command_toggle_alarm();
        break;
    case 4:
        port_send_break(kBreakMs);
        break;
    case 5: {
        char text[200];
        port_status_text(text, sizeof text);
        message_wait("Port status", text);
        break;
    }
    default:
        break;
    }
}
