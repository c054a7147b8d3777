#include "port/port_reader.h"

#include <system_error>
#include <thread>

#include "base/debug_trace.h"
#include "platform/event.h"
#include "platform/serial.h"
#include "platform/wait.h"
#include "port/receive_ring.h"

namespace {

constexpr int kReadChunk = 4096;
// After a hang-up the device stays "ready" for ever; pausing keeps the thread off the CPU.
constexpr int kHangupPauseMs = 100;

// Joins the thread even when the program ends with the port still open.
struct ReaderThread {
    std::thread thread;
    ~ReaderThread() { reader_stop(); }
} reader;

// 1 when the stop event came during the pause.
int pause_for_stop(int stop)
{
    unsigned events = 0;
    return platform_wait(&stop, &events, 1, kHangupPauseMs) > 0 ? 1 : 0;
}

void reader_main(int device, int stop)
{
    unsigned char chunk[kReadChunk];
    for (;;) {
        int fds[2] = {device, stop};
        unsigned events[2] = {0, 0};
        int ready = platform_wait(fds, events, 2, -1);
        if (events[1] != 0 || platform_event_is_set(stop))
            return;
        if (ready < 0) {
            if (pause_for_stop(stop))
                return;
            continue;
        }
        int code = 0;
        int got = serial_read(device, chunk, kReadChunk, &code);
        if (got > 0) {
            debug_trace("read %lu bytes", static_cast<unsigned long>(got));
            ring_store(chunk, got);
            continue;
        }
        if (got < 0)
            debug_trace("ReadFile failed %lu", static_cast<unsigned long>(code));
        if ((got < 0 || (events[0] & kWaitHangup) != 0) && pause_for_stop(stop))
            return;
    }
}

}  // namespace

int reader_start(int device)
{
    ReceiveRing &ring = ring_create();
    reader_stop();
    platform_event_reset(ring.stop_event);
    try {
        reader.thread = std::thread(reader_main, device, ring.stop_event);
    } catch (const std::system_error &) {
        return 0;
    }
    return 1;
}

void reader_stop()
{
    if (!reader.thread.joinable())
        return;
    platform_event_set(ring_create().stop_event);
    reader.thread.join();
}
