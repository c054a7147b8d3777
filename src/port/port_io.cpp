#include "port/port_io.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/serial.h"
#include "platform/signals.h"
#include "platform/wait.h"
#include "port/line_health.h"
#include "port/line_map.h"
#include "port/network_line.h"
#include "port/outgoing_queue.h"
#include "port/port_reader.h"
#include "port/raw_log.h"
#include "port/receive_ring.h"
#include "port/serial_port.h"
#include "port/typed_queue.h"

uint32_t port_write_timeout_ms(int n)
{
    // A network call has no line speed: as a fast line, with the same allowance for holds.
    int64_t speed = serial_port.kind != LineKind::serial ? 1000000 : serial_port.baud > 0 ? serial_port.baud : 9600;
    int64_t bytes = n > 0 ? n : 0;
    // Twice the time n ten-bit characters take, plus 30 s for flow-control holds.
    return static_cast<uint32_t>(bytes * 20000 / speed + 30000);
}

namespace {

constexpr int kWriteSliceMs = 50;
constexpr int kByteWaitSliceMs = 100;

// The caller's cancel check may cost a system call (a look at the keyboard): it is asked
// once a slice has passed since the last time, not after every short write.
bool give_up(const PortWriteWait &wait, uint32_t now, uint32_t &last_asked)
{
    if (platform_signal_end_requested() || line_health_gone())
        return true;
    if (wait.cancelled == nullptr || now - last_asked < kWriteSliceMs)
        return false;
    last_asked = now;
    return wait.cancelled(wait.user) != 0;
}

}  // namespace

int port_write(const unsigned char *data, int n)
{
    return port_write_wait(data, n, PortWriteWait{nullptr, nullptr});
}

int port_write_wait(const unsigned char *data, int n, const PortWriteWait &wait)
{
    if (n <= 0 || !port_is_open())
        return 0;
    if (platform_signal_end_requested() || line_health_gone())
        return -1;
    // A network line takes what it is given whole, once its earlier bytes are out; it is
    // waited for as a serial line is, so the end of the program or Esc is seen within a slice.
    bool network = serial_port.kind != LineKind::serial;
    uint32_t timeout = port_write_timeout_ms(n);
    uint32_t start = platform_tick_ms();
    uint32_t last_asked = start;
    int done = 0;
    for (;;) {
        // The queued replies and typed keys came first; they go first.
        if (port_flush_replies() < 0 || port_flush_typed() < 0)
            return -1;
        if (port_replies_pending() == 0 && port_typed_pending() == 0) {
            int code = 0;
            int put = network ? netline_write_some(data + done, n - done)
                              : serial_write_some(serial_port.handle, data + done, n - done, &code);
            if (put < 0)
                return -1;
            done += put;
            if (done == n)
                return n;
        }
        uint32_t now = platform_tick_ms();
        uint32_t elapsed = now - start;
        if (elapsed >= timeout || give_up(wait, now, last_asked))
            return -1;
        uint32_t left = timeout - elapsed;
        int slice = left < kWriteSliceMs ? static_cast<int>(left) : kWriteSliceMs;
        if (network)
            netline_wait_writable(slice);
        else if (serial_wait_writable(serial_port.handle, slice) < 0)
            return -1;
    }
}

namespace {

int send_typed_as_is(const unsigned char *data, int n, const PortWriteWait &wait)
{
    if (!typed_queue_append(data, n))
        return port_write_wait(data, n, wait);  // after the queue, so the order holds
    return port_flush_typed() < 0 ? -1 : n;
}

}  // namespace

int port_send_typed(const unsigned char *data, int n, const PortWriteWait &wait)
{
    if (n <= 0 || !port_is_open())
        return 0;
    if (line_map_flags() == 0)
        return send_typed_as_is(data, n, wait);
    // --map's changes to what is typed; the caller counts what it gave.
    std::string mapped = line_map_sent(data, n);
    int sent = send_typed_as_is(reinterpret_cast<const unsigned char *>(mapped.data()), static_cast<int>(mapped.size()), wait);
    return sent < 0 ? -1 : (sent == 0 ? 0 : n);
}

int port_flush_typed()
{
    int pending = port_typed_pending();
    if (pending == 0)
        return 0;
    int code = 0;
    // A network line takes the bytes whole (telnet escapes them) once its earlier ones are out.
    int put = serial_port.kind != LineKind::serial
                  ? netline_write_some(typed_queue_front(), pending)
                  : serial_write_some(serial_port.handle, typed_queue_front(), pending, &code);
    if (put < 0)
        return -1;
    typed_queue_consume(put);
    return put;
}

int port_send_byte(int byte)
{
    unsigned char one = static_cast<unsigned char>(byte);
    return port_write(&one, 1);
}

int port_send_string(const char *text)
{
    if (text == nullptr)
        return 0;
    size_t length = strlen(text);
    if (length > 0x7fffffff)
        return -1;
    return port_write(reinterpret_cast<const unsigned char *>(text), static_cast<int>(length));
}

int port_read(unsigned char *dest, int max)
{
    if (ring_count() == 0)
        reader_fill(0);
    int n = ring_take(dest, max);
    if (n > 0)
        raw_log_write(dest, static_cast<size_t>(n));
    return n;
}

int port_rx_count()
{
    int count = ring_count();
    // With the reader aside, what has arrived is still in the device until it is read.
    return count > 0 ? count : reader_fill(0);
}

int port_get_byte(int timeout_ms)
{
    if (!ring_exists())
        return -1;
    int byte = ring_take_byte();
    // With the reader aside, a wait below reads the device as soon as it is ready; a look
    // now would cost a read that finds nothing whenever the answer is still to come.
    if (byte < 0 && timeout_ms <= 0 && reader_fill(0) > 0)
        byte = ring_take_byte();
    if (byte >= 0) {
        unsigned char c = static_cast<unsigned char>(byte);
        raw_log_write(&c, 1);
    }
    if (byte >= 0 || timeout_ms <= 0 || line_health_gone())
        return byte;
    uint32_t start = platform_tick_ms();
    int event = ring_create().data_event;
    for (;;) {
        uint32_t elapsed = platform_tick_ms() - start;
        if (elapsed >= static_cast<uint32_t>(timeout_ms) || platform_signal_end_requested() ||
            line_health_gone())
            return -1;
        // In slices, so a signal that arrives just before the wait is still seen soon.
        int left = static_cast<int>(static_cast<uint32_t>(timeout_ms) - elapsed);
        int slice = left < kByteWaitSliceMs ? left : kByteWaitSliceMs;
        if (reader_is_aside()) {
            reader_fill(slice);
        } else {
            unsigned events = 0;
            platform_wait(&event, &events, 1, slice);
        }
        byte = ring_take_byte();
        if (byte >= 0) {
            unsigned char c = static_cast<unsigned char>(byte);
            raw_log_write(&c, 1);
            return byte;
        }
    }
}

int port_read_directly(int on)
{
    if (!on) {
        reader_resume();
        return 0;
    }
    if (!port_is_open() || serial_port.kind != LineKind::serial)
        return 0;
    return reader_step_aside();
}

void port_purge()
{
    if (port_is_open() && serial_port.kind == LineKind::serial)
        serial_discard(serial_port.handle, 1, 0);
    ring_clear();
}

void port_discard_output()
{
    if (port_is_open() && serial_port.kind == LineKind::serial)
        serial_discard(serial_port.handle, 0, 1);
}

void port_drain(int timeout_ms)
{
    uint32_t start = platform_tick_ms();
    while (port_is_open() && serial_port.kind == LineKind::serial && !platform_signal_end_requested() &&
           !line_health_gone()) {
        int pending = serial_output_pending(serial_port.handle);
        if (pending <= 0)
            return;
        if (platform_tick_ms() - start >= static_cast<uint32_t>(timeout_ms > 0 ? timeout_ms : 0))
            return;
        platform_sleep_ms(10);
    }
}

void port_set_dtr(int flag)
{
    serial_port.dtr_state = flag ? 1 : 0;
    // Nothing on this system drives DTR as a handshake, so the line follows the flag even with dsrdtr.
    if (port_is_open() && serial_port.kind == LineKind::serial)
        serial_set_dtr(serial_port.handle, serial_port.dtr_state);
}

void port_send_break(int ms)
{
    if (!port_is_open())
        return;
    if (serial_port.kind != LineKind::serial) {
        netline_send_break();
        return;
    }
    serial_set_break(serial_port.handle, 1);
    platform_sleep_ms(ms > 0 ? static_cast<uint32_t>(ms) : 0);
    serial_set_break(serial_port.handle, 0);
}

int port_modem_status()
{
    // A device that cannot report its lines (a pseudo-terminal) is not asked again until
    // the next open.
    static unsigned unreadable_open = 0;
    if (!port_is_open())
        return -1;
    // A network call's carrier is the connection itself; CTS and DSR are always up.
    if (serial_port.kind != LineKind::serial)
        return kModemCts | kModemDsr | (netline_alive() ? kModemCarrier : 0);
    if (unreadable_open == serial_port.opens)
        return -1;
    int status = serial_modem_status(serial_port.handle);
    if (status < 0)
        unreadable_open = serial_port.opens;
    return status;
}

void port_set_window(int columns, int rows)
{
    netline_set_window(columns, rows);
}
