// What the program sends on its own behalf (answers to the far side's queries, the
// answerback): queued and sent as the line takes it, so the main loop never waits for a
// far side that does not read. A reply that does not fit is dropped whole; it would answer
// a query long gone stale.
#pragma once

constexpr int kOutgoingQueueSize = 4096;

// 1 when the whole reply was queued; 0 when it was dropped (or no port is open).
int port_queue_reply(const unsigned char *data, int n);
// Sends what the line takes of the queue now, without waiting. -1 when the device failed.
int port_flush_replies();
// Bytes queued and not yet sent.
int port_replies_pending();
// Forgets the queue (the port closed or opened).
void port_replies_clear();
// Replies dropped since the start (tests, the trace).
long port_replies_dropped();
