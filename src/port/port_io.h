// What every other subsystem uses to talk to the line once the port is open. All of it
// runs on the main thread; with no port open each call is a harmless no-op.
#pragma once

#include <cstdint>

// Who may call off a write that waits for the line: polled about every 50 ms while the
// far side holds the line back. The end of the program (SIGHUP, SIGTERM) always does.
struct PortWriteWait {
    int (*cancelled)(void *user);  // 1 when the user gave up waiting (Esc); may be null
    void *user;
};

// Bytes written; 0 when n <= 0 or no port is open; -1 on failure, time-out, a lost device,
// the end of the program, or the wait called off. Queued replies go out first.
int port_write(const unsigned char *data, int n);
int port_write_wait(const unsigned char *data, int n, const PortWriteWait &wait);
// What the user types in terminal mode: queued (port/typed_queue.h) and sent as the line
// takes it, never waiting while it fits; n, or as port_write_wait when it does not fit.
int port_send_typed(const unsigned char *data, int n, const PortWriteWait &wait);
// Sends what the line takes of the typed queue now, without waiting (a network call takes
// it whole); -1 when the device failed.
int port_flush_typed();
int port_send_byte(int byte);
int port_send_string(const char *text);
// The time-out port_write allows for n bytes at the port's speed.
uint32_t port_write_timeout_ms(int n);

// Bytes moved out of the receive ring, 0..max.
int port_read(unsigned char *dest, int max);
int port_rx_count();
// The next received byte 0..255, or -1 when none came within timeout_ms (0 never waits);
// -1 at once when the ring is empty and the device has gone or the program is ending.
int port_get_byte(int timeout_ms);

// on 1: from now on the calling thread reads the device itself inside the calls above, the
// port's reader thread set aside, so an answer that arrives wakes this thread alone (a
// block protocol waits for one after every block); 1 when it does (a serial device is
// open). on 0: the reader thread reads again. A transfer turns it on for its run; anything
// that waits on the port's receive event (port_rx_event) turns it off first.
int port_read_directly(int on);

// Discards received data: the driver's input and the ring.
void port_purge();
// Discards what was written and has not left yet: the driver's output queue. A network
// line's data has gone to the far side already; nothing is discarded there.
void port_discard_output();
// Waits until the driver's output queue is empty, at most timeout_ms.
void port_drain(int timeout_ms);
void port_set_dtr(int flag);
void port_send_break(int ms);
// 0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 CD; -1 when no port is open or the device cannot tell.
int port_modem_status();
// The terminal window the far side of a network call is told of; sent only when it changed.
void port_set_window(int columns, int rows);
