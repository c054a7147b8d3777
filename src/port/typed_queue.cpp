#include "port/typed_queue.h"

#include <cstring>
#include <vector>

#include "port/serial_port.h"

namespace {

struct TypedQueue {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kTypedQueueSize);
    int start = 0;
    int count = 0;
    unsigned opens = 0;  // the port's open the bytes were queued for
};
TypedQueue queue;

// Keys typed for a port since closed (or reopened) are for nobody.
void forget_earlier_opens()
{
    if (queue.opens != serial_port.opens || !port_is_open()) {
        port_typed_clear();
        queue.opens = serial_port.opens;
    }
}

}  // namespace

int typed_queue_append(const unsigned char *data, int n)
{
    forget_earlier_opens();
    if (n <= 0 || !port_is_open() || n > kTypedQueueSize - queue.count)
        return 0;
    // Kept at the front of the buffer, so the bytes are contiguous for write().
    if (queue.start > 0) {
        memmove(queue.bytes.data(), queue.bytes.data() + queue.start, static_cast<size_t>(queue.count));
        queue.start = 0;
    }
    memcpy(queue.bytes.data() + queue.count, data, static_cast<size_t>(n));
    queue.count += n;
    return 1;
}

const unsigned char *typed_queue_front()
{
    return queue.bytes.data() + queue.start;
}

void typed_queue_consume(int n)
{
    if (n >= queue.count) {
        port_typed_clear();
        return;
    }
    queue.start += n;
    queue.count -= n;
}

int port_typed_pending()
{
    forget_earlier_opens();
    return queue.count;
}

int port_typed_room()
{
    return kTypedQueueSize - port_typed_pending();
}

void port_typed_clear()
{
    queue.start = 0;
    queue.count = 0;
}
