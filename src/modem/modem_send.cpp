#include "modem/modem_send.h"

#include "config/settings.h"
#include "console/keyboard.h"
#include "port/notation_send.h"
#include "port/serial_port.h"

namespace {

int esc_pressed(void *)
{
    return key_esc_waiting(1);
}

}  // namespace

void modem_send(const char *text)
{
    NotationOptions options;
    options.wait = PortWriteWait{esc_pressed, nullptr};
    port_send_notation(text, options);
}

void modem_init()
{
    if (port_is_open() && settings.minit[0] != '\0')
        modem_send(settings.minit);
}
