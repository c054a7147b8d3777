#include "transfer/transfer_line.h"

#include "console/keyboard.h"
#include "port/line_health.h"
#include "port/port_io.h"
#include "port/serial_port.h"

namespace {

void purge_port() { port_purge(); }

void drain_port(int timeout_ms)
{
    if (port_is_open())
        port_drain(timeout_ms);
}

int esc_waiting(void *)
{
    return key_esc_waiting(0);
}

int write_port(const unsigned char *data, int n)
{
    return port_write_wait(data, n, PortWriteWait{esc_waiting, nullptr});
}

int port_lost()
{
    return line_health_gone() || port_lost_number() != 0 ? 1 : 0;
}

}  // namespace

TransferLine transfer_port_line()
{
    return {write_port, port_get_byte, port_read, port_rx_count, purge_port, drain_port, 100, port_lost};
}
