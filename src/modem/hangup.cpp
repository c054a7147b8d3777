#include "config/session.h"
#include "config/settings.h"
#include "modem/connection.h"
#include "modem/modem_send.h"
#include "platform/clock.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "port/typed_queue.h"

namespace {
constexpr uint32_t kDtrLowMs = 800;
constexpr uint32_t kDtrSettleMs = 300;
constexpr uint32_t kNoticeMs = 200;
constexpr int kCarrierDetect = 0x80;
}  // namespace

int modem_hangup(const ConnectionEvents &events)
{
    bool direct_call = port_direct_call() != 0;
    if (!direct_call && !port_is_open())
        return 0;
    // What the user typed for this call and the line has not taken yet is for nobody now,
    // and must not hold back the modem's hang-up string.
    port_typed_clear();
    if (events.hangup_notice != nullptr)
        events.hangup_notice(true);
    if (direct_call || port_line_kind() != LineKind::serial) {
        // A call without a modem ends by closing it: going offline closes a network call
        // and brings the port back; a directory entry's device is closed, even when it
        // went away, and COMn's own device is the line again.
        if (connection.online)
            connection_change(0, session.baud, events);
        if (direct_call)
            port_end_direct();
        else
            port_end_network();
        if (events.hangup_notice != nullptr)
            events.hangup_notice(false);
        if (events.status_changed != nullptr)
            events.status_changed();
        connection.carrier_seen = false;
        return 1;
    }
    if (settings.dtrhang) {
        port_set_dtr(0);
        platform_sleep_ms(kDtrLowMs);
        port_set_dtr(1);
        platform_sleep_ms(kDtrSettleMs);
    }
    int status = modem_status_read(events);
    // Only a carrier that was seen and is visibly gone proves the DTR drop ended the call.
    bool dtr_ended_call = settings.dtrhang && status >= 0 && connection.carrier_seen &&
                          (status & kCarrierDetect) == 0;
    // A direct line has no modem to read a hang-up string: it would be typed at a prompt.
    if (!dtr_ended_call && settings.mhang[0] != '\0' && port_direct_line_device() == nullptr)
        modem_send(settings.mhang);
    platform_sleep_ms(kNoticeMs);
    if (events.hangup_notice != nullptr)
        events.hangup_notice(false);
    if (connection.online)
        connection_change(0, session.baud, events);
    if (events.status_changed != nullptr)
        events.status_changed();
    connection.carrier_seen = false;
    return 1;
}
