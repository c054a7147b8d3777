#include "ui/connection_screens.h"

#include "console/popup.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "port/serial_port.h"
#include "ui/status_line.h"

namespace {

Popup *hangup_box = nullptr;

void hangup_notice(bool shown)
{
    if (shown) {
        hangup_box = message_box_open(nullptr, "Hanging up the modem...");
        screen_flush();
        return;
    }
    message_close(hangup_box);
    hangup_box = nullptr;
}

constexpr int kLineNoticeMs = 1500;

// A notice while no port is open says the device went: the status line keeps naming it
// once the box has gone. One with the port open again (it is back) takes that away.
void line_notice(const char *text)
{
    status_line_notice(port_is_open() ? nullptr : text);
    message_flash(text, kLineNoticeMs);
}

}  // namespace

const ConnectionEvents connection_screens = {status_line_update, hangup_notice, nullptr, line_notice};
