#include "ui/setup.h"
#include "ui/status_line.h"

#include <cstdio>
#include <string>

#include "config/names.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/draw.h"
#include "console/keyboard.h"
#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "modem/connection.h"
#include "modem/connection_state.h"
#include "modem/modem_send.h"
#include "port/serial_port.h"
#include "ui/connection_screens.h"
#include "ui/device_choice.h"
#include "ui/speed_prompt.h"

namespace {

constexpr int kBoxX = 20;
constexpr int kBoxY = 2;
constexpr int kBoxWidth = 38;
constexpr int kBoxHeight = 21;

constexpr int kPortColumns[] = {22, 31, 40, 49};

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

void draw_choice(int x, int y, int key, const char *text)
{
    screen_printf(x, y, attr_title(), "%c:", key);
    screen_put_text(x + 3, y, text, attr_window());
}

void draw_screen()
{
    popup_frame(kBoxX, kBoxY, kBoxWidth, kBoxHeight, "Comm Parameters");
    screen_put_text(22, 4, "Current: ", attr_window());
    screen_printf(31, 4, attr_title(), "%ld,%c,%d,%d,COM%d", static_cast<long>(session.baud), session.parity,
                  static_cast<int>(session.data), static_cast<int>(session.stop), static_cast<int>(settings.port));
    screen_put_text(23, 6, "Speed", attr_window());
    screen_put_text(38, 6, "Parity", attr_window());
    screen_put_text(52, 6, "Data", attr_window());
    char text[16];
    for (int i = 0; i < kLineSpeedCount; ++i) {
        snprintf(text, sizeof text, "%ld", kLineSpeeds[i]);
        draw_choice(22, 8 + i, 'A' + i, text);
    }
    draw_choice(22, 17, 'W', "Other");
    for (int i = 0; i < kParityCount; ++i)
        draw_choice(37, 8 + i, 'J' + i, kParityNames[i]);
    draw_choice(37, 15, 'O', "N-8-1");
    draw_choice(37, 16, 'P', "E-7-1");
    draw_choice(52, 8, 'Q', "7");
    draw_choice(52, 9, 'R', "8");
    screen_put_text(52, 11, "Stop", attr_window());
    draw_choice(52, 13, 'S', "1");
    draw_choice(52, 14, 'T', "2");
    for (int n = 1; n <= 8; ++n) {
        int x = kPortColumns[(n - 1) / 2];
        int y = n % 2 == 1 ? 18 : 19;
        screen_printf(x, y, attr_title(), "%d:", n);
        snprintf(text, sizeof text, "COM%d", n);
        screen_put_text(x + 3, y, text, attr_window());
    }
    char device[260];
    port_device_path(static_cast<int>(settings.port), device, sizeof device);
    std::string shown = device;
    if (shown.size() > 26)
        shown = "..." + shown.substr(shown.size() - 23);
    screen_put_text(22, 5, "Device:  ", attr_window());
    screen_fill(31, 5, 26, 1, ' ', attr_window());
    screen_put_text(31, 5, shown.c_str(), attr_title());
    draw_choice(22, 20, 'U', "Find devices");
    draw_choice(40, 20, 'V', "Device path");
    screen_put_text(22, 21, "Choice, or <Enter> to exit?", attr_window());
}

// A rate the list does not hold, typed; 1 when one was taken.
int other_speed()
{
    long speed = 0;
    if (!speed_prompt("Comm Parameters", static_cast<long>(session.baud), &speed))
        return 0;
    session.baud = settings.baud = static_cast<int32_t>(speed);
    return 1;
}

// 1 when the key is one of the screen's choices; the user chose it here, so it is made
// to the call and to the defaults alike.
int apply_key(int key)
{
    if (key >= 'A' && key < 'A' + kLineSpeedCount) {
        session.baud = settings.baud = static_cast<int32_t>(kLineSpeeds[key - 'A']);
    } else if (key >= 'J' && key < 'J' + kParityCount) {
        session.parity = settings.parity = kParityLetters[key - 'J'];
    } else if (key == 'O' || key == 'P') {
        session.parity = settings.parity = key == 'O' ? 'N' : 'E';
        session.data = settings.data = key == 'O' ? 8 : 7;
        session.stop = settings.stop = 1;
    } else if (key == 'Q' || key == 'R') {
        session.data = settings.data = key == 'Q' ? 7 : 8;
    } else if (key == 'S' || key == 'T') {
        session.stop = settings.stop = key == 'S' ? 1 : 2;
    } else if (key >= '1' && key <= '8') {
        settings.port = key - '0';
    } else {
        return 0;
    }
    return 1;
}

}  // namespace

int comm_apply(int reopen)
{
    // A direct line keeps the flow control it was started with (none unless --flow asked):
    // the settings' hardware flow would let nothing through a three-wire cable.
    // Another port or a reopened one ends a directory entry's direct call.
    bool ends_direct_call = port_direct_call() && (reopen || port_serial_number() != settings.port);
    bool stays_direct =
        port_direct_line_device() != nullptr && port_serial_number() == settings.port && !ends_direct_call;
    if (ends_direct_call && connection.online)
        connection_change(0, session.baud, connection_screens);
    if (!stays_direct)
        port_set_flow(settings.xonxoff, settings.ctsrts, settings.dsrdtr);
    port_set_line(session.baud, session.parity, session.data, session.stop);
    // A port set aside behind a network call is still this port, and a call without one
    // goes on too: the port takes the settings when it is the line again, or when opened.
    if (!reopen && (port_serial_number() == settings.port || port_line_kind() != LineKind::serial)) {
        status_line_update();
        return 0;
    }
    if (port_line_kind() != LineKind::serial) {
        // Another port or device chosen during a call: the call ends first, as a dial ends it.
        if (connection.online)
            connection_change(0, session.baud, connection_screens);
        port_end_network();
    }
    int opened = port_open(settings.port);
    if (!opened) {
        std::string text = port_open_failure(static_cast<int>(settings.port)) +
                           (serial_port.refused_console ? "." : ".\n\nUse Alt-P to choose another port.");
        message_wait("Comm port", text.c_str());
    }
    status_line_update();
    return opened;
}

void comm_params_screen()
{
    Popup *box = popup_open(kBoxX, kBoxY, kBoxWidth, kBoxHeight);
    cursor_show(0);
    int entry_port = settings.port;
    for (;;) {
        draw_screen();
        KeyCode key = key_wait();
        if (key == Key::enter || key == Key::esc)
            break;
        if (key == 'u' || key == 'U' || key == 'v' || key == 'V') {
            int number = static_cast<int>(settings.port);
            popup_close(box);
            int changed = upper(key) == 'U' ? device_find_and_assign(number) : device_edit(number);
            if (changed) {
                comm_apply(1);
                if (port_is_open())
                    modem_init();
            }
            box = popup_open(kBoxX, kBoxY, kBoxWidth, kBoxHeight);
            cursor_show(0);
            continue;
        }
        if (key == 'w' || key == 'W') {
            popup_close(box);
            int taken = other_speed();
            box = popup_open(kBoxX, kBoxY, kBoxWidth, kBoxHeight);
            cursor_show(0);
            if (!taken)
                continue;
        } else if (key < 0 || key >= Key::extended || !apply_key(upper(key))) {
            continue;
        }
        if (settings.port == entry_port) {
            // A port closed until now (an address call at start-up) opens here.
            if (comm_apply(0))
                modem_init();
            continue;
        }
        popup_close(box);
        comm_apply(1);
        entry_port = settings.port;
        if (port_is_open())
            modem_init();
        box = popup_open(kBoxX, kBoxY, kBoxWidth, kBoxHeight);
        cursor_show(0);
    }
    popup_close(box);
    screen_flush();
    status_line_update();
}
