#include "modem/modem_send.h"

#include "config/settings.h"
#include "port/notation_send.h"
#include "port/serial_port.h"

void modem_send(const char *text)
{
    port_send_notation(text);
}

void modem_init()
{
    if (port_is_open() && settings.minit[0] != '\0')
        modem_send(settings.minit);
}
