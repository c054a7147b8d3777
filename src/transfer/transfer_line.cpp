#include "transfer/transfer_line.h"

#include "port/port_io.h"
#include "port/serial_port.h"

namespace {

void purge_port() { port_purge(); }

void drain_port(int timeout_ms)
{
    if (port_is_open())
        port_drain(timeout_ms);
}

}  // namespace

TransferLine transfer_port_line()
{
    return {port_write, port_get_byte, port_read, port_rx_count, purge_port, drain_port, 100};
}
