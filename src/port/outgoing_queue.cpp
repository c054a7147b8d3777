#include "port/outgoing_queue.h"

#include <cstring>

#include "base/debug_trace.h"
#include "platform/serial.h"
#include "port/network_line.h"
#include "port/serial_port.h"

namespace {

struct OutgoingQueue {
    unsigned char bytes[kOutgoingQueueSize];
    int start;
    int count;
    long dropped;          // replies, since the start
    long dropped_since;    // replies dropped since the queue last emptied
    long bytes_since;
    unsigned opens;        // the port's open the bytes were queued for
};
OutgoingQueue queue;

// Replies queued for a port since closed (or reopened) are for nobody.
void forget_earlier_opens()
{
    if (queue.opens != serial_port.opens || !port_is_open()) {
        port_replies_clear();
        queue.opens = serial_port.opens;
    }
}

void note_emptied()
{
    if (queue.dropped_since == 0)
        return;
    debug_trace("%ld replies (%ld bytes) were dropped while the far side was not reading",
                queue.dropped_since, queue.bytes_since);
    queue.dropped_since = 0;
    queue.bytes_since = 0;
}

}  // namespace

int port_queue_reply(const unsigned char *data, int n)
{
    if (n <= 0 || !port_is_open())
        return 0;
    forget_earlier_opens();
    if (n > kOutgoingQueueSize - queue.count) {
        if (queue.dropped_since == 0)
            debug_trace("the far side is not reading: replies are dropped");
        ++queue.dropped;
        ++queue.dropped_since;
        queue.bytes_since += n;
        return 0;
    }
    // Kept at the front of the buffer, so the bytes are contiguous for write().
    if (queue.start > 0) {
        memmove(queue.bytes, queue.bytes + queue.start, static_cast<size_t>(queue.count));
        queue.start = 0;
    }
    memcpy(queue.bytes + queue.count, data, static_cast<size_t>(n));
    queue.count += n;
    port_flush_replies();
    return 1;
}

int port_flush_replies()
{
    forget_earlier_opens();
    bool network = port_is_open() && serial_port.kind != LineKind::serial;
    // What the network line took before goes first, replies or not.
    if (network && netline_flush() < 0)
        return -1;
    if (queue.count == 0)
        return 0;
    if (!port_is_open()) {
        port_replies_clear();
        return 0;
    }
    int code = 0;
    // A network call takes the queue whole (telnet escapes it) once its earlier bytes are out.
    int put = network ? netline_write_some(queue.bytes + queue.start, queue.count)
                      : serial_write_some(serial_port.handle, queue.bytes + queue.start, queue.count, &code);
    if (put < 0)
        return -1;
    queue.start += put;
    queue.count -= put;
    if (queue.count == 0) {
        queue.start = 0;
        note_emptied();
    }
    return put;
}

int port_replies_pending()
{
    forget_earlier_opens();
    return queue.count;
}

void port_replies_clear()
{
    queue.start = 0;
    queue.count = 0;
    note_emptied();
}

long port_replies_dropped()
{
    return queue.dropped;
}
