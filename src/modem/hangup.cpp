#include "config/settings.h"
#include "console/shadow_screen.h"
#include "console/widgets.h"
#include "modem/connection.h"
#include "modem/modem_send.h"
#include "platform/clock.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "ui/status_line.h"

namespace {
constexpr uint32_t kDtrLowMs = 800;
constexpr uint32_t kDtrSettleMs = 300;
constexpr uint32_t kBoxMs = 200;
constexpr int kCarrierDetect = 0x80;
}  // namespace

int modem_hangup()
{
    if (!port_is_open())
        return 0;
    Popup *box = message_box_open(nullptr, "Hanging up the modem...");
    screen_flush();
    if (settings.dtrhang) {
        port_set_dtr(0);
        platform_sleep_ms(kDtrLowMs);
        port_set_dtr(1);
        platform_sleep_ms(kDtrSettleMs);
    }
    int status = modem_status_read();
    // Only a carrier that was seen and is visibly gone proves the DTR drop ended the call.
    bool dtr_ended_call = settings.dtrhang && status >= 0 && connection.carrier_seen &&
                          (status & kCarrierDetect) == 0;
    if (!dtr_ended_call && settings.mhang[0] != '\0')
        modem_send(settings.mhang);
    platform_sleep_ms(kBoxMs);
    message_close(box);
    if (connection.online)
        connection_change(0, settings.baud);
    status_line_update();
    connection.carrier_seen = false;
    return 1;
}
