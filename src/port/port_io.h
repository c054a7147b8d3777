// What every other subsystem uses to talk to the line once the port is open. All of it
// runs on the main thread; with no port open each call is a harmless no-op.
#pragma once

#include <cstdint>

// Bytes written; 0 when n <= 0 or no port is open; -1 on failure or time-out.
int port_write(const unsigned char *data, int n);
int port_send_byte(int byte);
int port_send_string(const char *text);
// The time-out port_write allows for n bytes at the port's speed.
uint32_t port_write_timeout_ms(int n);

// Bytes moved out of the receive ring, 0..max.
int port_read(unsigned char *dest, int max);
int port_rx_count();
// The next received byte 0..255, or -1 when none came within timeout_ms (0 never waits).
int port_get_byte(int timeout_ms);

// Discards received data: the driver's input and the ring.
void port_purge();
// Waits until the driver's output queue is empty, at most timeout_ms.
void port_drain(int timeout_ms);
void port_set_dtr(int flag);
void port_send_break(int ms);
// 0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 CD; -1 when no port is open or the device cannot tell.
int port_modem_status();
