// What the user sends in terminal mode (typed keys, pasted text), waiting for the line:
// port_send_typed (port_io.h) queues it and sends it as the line takes it, so the main
// loop goes on reading the keyboard while a slow far side takes its time. Nothing here is
// dropped while the port stays open; a hang-up forgets it.
#pragma once

constexpr int kTypedQueueSize = 65536;

// 1 when the bytes were queued whole, 0 when they do not fit (or no port is open).
int typed_queue_append(const unsigned char *data, int n);
// The queued bytes, oldest first, contiguous; port_typed_pending() of them.
const unsigned char *typed_queue_front();
// The first n queued bytes have been sent.
void typed_queue_consume(int n);
// Bytes queued and not yet sent, and the room left.
int port_typed_pending();
int port_typed_room();
// Forgets the queue (a hang-up; the port closed or opened).
void port_typed_clear();
