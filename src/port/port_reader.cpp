#include "port/port_reader.h"

#include <system_error>
#include <thread>

#include "base/debug_trace.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/serial.h"
#include "platform/wait.h"
#include "port/line_health.h"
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

constexpr uint32_t kCountsEveryMs = 250;

// 1 when the stop event came during the pause.
int pause_for_stop(int stop)
{
    unsigned events = 0;
    return platform_wait(&stop, &events, 1, kHangupPauseMs) > 0 ? 1 : 0;
}

// Waits on the stop event together with one other descriptor; 1 when it is time to stop.
int wait_with_stop(int fd, int stop)
{
    int fds[2] = {fd, stop};
    unsigned events[2] = {0, 0};
    int ready = platform_wait(fds, events, 2, -1);
    if (events[1] != 0)
        return 1;
    return ready < 0 ? pause_for_stop(stop) : 0;
}

void note_counts(int device, uint32_t &last, SerialErrorCounts &seen)
{
    uint32_t now = platform_tick_ms();
    if (now - last < kCountsEveryMs)
        return;
    last = now;
    SerialErrorCounts counts{};
    if (!serial_error_counts(device, &counts))
        return;
    if (counts.overrun != seen.overrun || counts.framing != seen.framing || counts.parity != seen.parity)
        debug_trace("the driver lost characters: %ld overrun, %ld framing, %ld parity errors",
                    counts.overrun - seen.overrun, counts.framing - seen.framing, counts.parity - seen.parity);
    seen = counts;
    line_health_note_counts(counts.overrun, counts.framing, counts.parity);
}

int read_serial(void *, int fd, unsigned char *dest, int max, int *error_code)
{
    return serial_read(fd, dest, max, error_code);
}

void reader_main(LineSource source, int stop, int room_event)
{
    int device = source.fd;
    unsigned char chunk[kReadChunk];
    uint32_t last_counts = platform_tick_ms();
    SerialErrorCounts seen{};
    // A device without error counters (a pseudo-terminal) is not asked again; a network
    // line has none at all.
    bool counted = source.is_device && serial_error_counts(device, &seen) != 0;
    for (;;) {
        int room = ring_room();
        if (room <= 0) {
            // A full ring leaves the bytes with the driver, whose buffer and flow control
            // hold the far side back instead of anything being dropped here.
            if (wait_with_stop(room_event, stop))
                return;
            continue;
        }
        int fds[2] = {device, stop};
        unsigned events[2] = {0, 0};
        int ready = platform_wait(fds, events, 2, -1);
        if (events[1] != 0)
            return;  // the wait itself says whether the stop event is set
        if (ready < 0) {
            if (pause_for_stop(stop))
                return;
            continue;
        }
        int code = 0;
        int got = source.read(source.context, device, chunk, room < kReadChunk ? room : kReadChunk, &code);
        if (got > 0) {
            debug_trace("read %lu bytes", static_cast<unsigned long>(got));
            ring_store(chunk, got);
            if (counted)
                note_counts(device, last_counts, seen);
            continue;
        }
        if (got < 0)
            debug_trace("ReadFile failed %lu", static_cast<unsigned long>(code));
        bool hung_up = (events[0] & kWaitHangup) != 0;
        if (source.is_device && ((got < 0 && serial_error_is_gone(code)) || (got == 0 && hung_up))) {
            // The device has gone: the main thread ends the call; nothing more comes from it.
            line_health_note_gone(got < 0 ? code : 0);
            debug_trace("the device has gone (%lu)", static_cast<unsigned long>(code));
            for (;;) {
                unsigned stop_events = 0;
                if (platform_wait(&stop, &stop_events, 1, -1) > 0 || platform_event_is_set(stop))
                    return;
            }
        }
        if ((got < 0 || hung_up) && pause_for_stop(stop))
            return;
    }
}

}  // namespace

int reader_start(int device)
{
    return reader_start_source(LineSource{device, read_serial, nullptr, true});
}

int reader_start_source(const LineSource &source)
{
    ReceiveRing &ring = ring_create();
    reader_stop();
    platform_event_reset(ring.stop_event);
    SerialErrorCounts counts{};
    int known = source.is_device ? serial_error_counts(source.fd, &counts) : 0;
    line_health_reset(known, counts.overrun, counts.framing, counts.parity);
    try {
        reader.thread = std::thread(reader_main, source, ring.stop_event, ring.room_event);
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
