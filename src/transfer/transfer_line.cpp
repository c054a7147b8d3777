#include "transfer/transfer_line.h"

#include <algorithm>
#include <cstdint>

#include "console/keyboard.h"
#include "platform/clock.h"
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

long port_speed()
{
    return port_is_open() && port_line_kind() == LineKind::serial && serial_port.baud > 0 ? serial_port.baud : 0;
}

}  // namespace

TransferLine transfer_port_line()
{
    return {write_port, port_get_byte, port_read, port_rx_count, purge_port, drain_port, 100, port_lost, port_discard_output, port_speed};
}

TransferLineReading::TransferLineReading(const TransferLine &line)
{
    // The port's line keeps its own lost check, also where a caller wraps its reads.
    if (line.lost == port_lost)
        direct_ = port_read_directly(1) != 0;
}

TransferLineReading::~TransferLineReading()
{
    if (direct_)
        port_read_directly(0);
}

long transfer_line_discard(const TransferLine &line, int quiet_ms, int limit_ms)
{
    const int quiet = transfer_line_timeout(line, quiet_ms);
    const uint32_t limit = static_cast<uint32_t>(transfer_line_timeout(line, limit_ms));
    const uint32_t start = platform_tick_ms();
    long discarded = 0;
    unsigned char buffer[4096];
    for (;;) {
        uint32_t spent = platform_tick_ms() - start;
        if (spent >= limit || (line.lost != nullptr && line.lost()))
            return discarded;
        if (line.rx_count != nullptr && line.read != nullptr && line.rx_count() > 0) {
            int n = line.read(buffer, static_cast<int>(sizeof buffer));
            if (n > 0) {
                discarded += n;
                continue;
            }
        }
        int wait = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(quiet), limit - spent));
        if (line.get_byte == nullptr || line.get_byte(wait) < 0)
            return discarded;
        ++discarded;
    }
}
