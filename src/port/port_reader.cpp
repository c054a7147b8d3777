#include "port/port_reader.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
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

// What reading the line needs from one read to the next, kept by whichever thread reads:
// the reader thread, or the caller while the thread steps aside.
struct ReadState {
    LineSource source{-1, nullptr, nullptr, false};
    uint32_t last_counts = 0;
    SerialErrorCounts seen{};
    bool counted = false;  // the device has error counters
} state;

// Stepping aside: the caller asks (wanted, and the aside event set, which the thread's
// waits include), the thread answers (aside) and waits until it is let go or stopped.
struct Aside {
    std::mutex lock;
    std::condition_variable changed;
    bool wanted = false;
    bool aside = false;
    bool stopping = false;
    int event = -1;
    std::atomic<bool> is_aside{false};  // aside, for the per-call look without the lock
    std::atomic<bool> requested{false};  // wanted, for the thread's look at every read
} aside;

// 1 when the stop event came during the pause; a request to step aside cuts it short too.
int pause_for_stop(int stop)
{
    int fds[2] = {stop, aside.event};
    unsigned events[2] = {0, 0};
    platform_wait(fds, events, 2, kHangupPauseMs);
    return events[0] != 0 ? 1 : 0;
}

// Waits on the stop event together with one other descriptor; 1 when it is time to stop.
int wait_with_stop(int fd, int stop)
{
    int fds[3] = {fd, stop, aside.event};
    unsigned events[3] = {0, 0, 0};
    int ready = platform_wait(fds, events, 3, -1);
    if (events[1] != 0)
        return 1;
    return ready < 0 ? pause_for_stop(stop) : 0;
}

// The thread's side of stepping aside: answers a request and waits until it is let go.
// 1 when the port is closing instead.
int serve_aside()
{
    std::unique_lock<std::mutex> hold(aside.lock);
    if (!aside.wanted)
        return aside.stopping ? 1 : 0;
    aside.aside = true;
    aside.is_aside = true;
    aside.changed.notify_all();
    aside.changed.wait(hold, [] { return !aside.wanted || aside.stopping; });
    aside.aside = false;
    aside.is_aside = false;
    return aside.stopping ? 1 : 0;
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

enum class ReadResult { stored, none, failed, gone };

// One read of what the device holds now into the ring, at most room bytes; hung_up: the
// wait before it saw the device hang up. A device that has gone is noted for the main
// thread, which ends the call.
ReadResult read_into_ring(unsigned char *chunk, int room, bool hung_up)
{
    const LineSource &source = state.source;
    int code = 0;
    int got = source.read(source.context, source.fd, chunk, room < kReadChunk ? room : kReadChunk, &code);
    if (got > 0) {
        debug_trace("read %lu bytes", static_cast<unsigned long>(got));
        ring_store(chunk, got);
        if (state.counted)
            note_counts(source.fd, state.last_counts, state.seen);
        return ReadResult::stored;
    }
    if (got < 0)
        debug_trace("ReadFile failed %lu", static_cast<unsigned long>(code));
    if (source.is_device && ((got < 0 && serial_error_is_gone(code)) || (got == 0 && hung_up))) {
        line_health_note_gone(got < 0 ? code : 0);
        debug_trace("the device has gone (%lu)", static_cast<unsigned long>(code));
        return ReadResult::gone;
    }
    return got < 0 || hung_up ? ReadResult::failed : ReadResult::none;
}

void reader_main(int stop, int room_event)
{
    unsigned char chunk[kReadChunk];
    for (;;) {
        if (aside.requested.load() && serve_aside())
            return;
        int room = ring_room();
        if (room <= 0) {
            // A full ring leaves the bytes with the driver, whose buffer and flow control
            // hold the far side back instead of anything being dropped here.
            if (wait_with_stop(room_event, stop))
                return;
            continue;
        }
        int fds[3] = {state.source.fd, stop, aside.event};
        unsigned events[3] = {0, 0, 0};
        int ready = platform_wait(fds, events, 3, -1);
        if (events[1] != 0)
            return;  // the wait itself says whether the stop event is set
        if (events[2] != 0)
            continue;
        if (ready < 0) {
            if (pause_for_stop(stop))
                return;
            continue;
        }
        // Gone already: found while the thread was aside, and not to be found again.
        ReadResult result = line_health_gone() ? ReadResult::gone
                                               : read_into_ring(chunk, room, (events[0] & kWaitHangup) != 0);
        if (result == ReadResult::gone) {
            // Nothing more comes from the device; the thread waits to be stopped (or set aside).
            for (;;) {
                int waits[2] = {stop, aside.event};
                unsigned got[2] = {0, 0};
                platform_wait(waits, got, 2, -1);
                if (got[0] != 0 || platform_event_is_set(stop))
                    return;
                if (got[1] != 0 && serve_aside())
                    return;
            }
        }
        if (result == ReadResult::failed && pause_for_stop(stop))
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
    if (aside.event < 0)
        aside.event = platform_event_create();
    platform_event_reset(aside.event);
    SerialErrorCounts counts{};
    int known = source.is_device ? serial_error_counts(source.fd, &counts) : 0;
    line_health_reset(known, counts.overrun, counts.framing, counts.parity);
    state = ReadState{};
    state.source = source;
    state.last_counts = platform_tick_ms();
    // A device without error counters (a pseudo-terminal) is not asked again; a network
    // line has none at all.
    state.counted = source.is_device && serial_error_counts(source.fd, &state.seen) != 0;
    {
        std::lock_guard<std::mutex> hold(aside.lock);
        aside.wanted = false;
        aside.requested = false;
        aside.aside = false;
        aside.stopping = false;
    }
    try {
        reader.thread = std::thread(reader_main, ring.stop_event, ring.room_event);
    } catch (const std::system_error &) {
        return 0;
    }
    return 1;
}

void reader_stop()
{
    if (!reader.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(aside.lock);
        aside.stopping = true;
        aside.changed.notify_all();
    }
    platform_event_set(ring_create().stop_event);
    reader.thread.join();
    std::lock_guard<std::mutex> hold(aside.lock);
    aside.wanted = false;
    aside.requested = false;
    aside.aside = false;
    aside.is_aside = false;
    ring_signal(true);
    if (aside.event >= 0)
        platform_event_reset(aside.event);
}

int reader_step_aside()
{
    if (!reader.thread.joinable() || !state.source.is_device || aside.event < 0)
        return 0;
    std::unique_lock<std::mutex> hold(aside.lock);
    if (aside.aside)
        return 1;
    aside.wanted = true;
    aside.requested = true;
    platform_event_set(aside.event);
    aside.changed.wait(hold, [] { return aside.aside; });
    ring_signal(false);
    return 1;
}

void reader_resume()
{
    if (aside.event < 0)
        return;
    std::lock_guard<std::mutex> hold(aside.lock);
    if (!aside.wanted)
        return;
    aside.wanted = false;
    aside.requested = false;
    ring_signal(true);
    platform_event_reset(aside.event);
    aside.changed.notify_all();
}

int reader_is_aside()
{
    return aside.is_aside.load() ? 1 : 0;
}

int reader_fill(int timeout_ms)
{
    if (!reader_is_aside() || line_health_gone())
        return 0;
    int room = ring_room();
    if (room <= 0)
        return 0;
    unsigned events = 0;
    if (timeout_ms > 0) {
        int fd = state.source.fd;
        int ready = platform_wait(&fd, &events, 1, timeout_ms);
        if (ready == 0)
            return 0;
        if (ready < 0) {
            platform_sleep_ms(static_cast<uint32_t>(timeout_ms < kHangupPauseMs ? timeout_ms : kHangupPauseMs));
            return 0;
        }
    }
    unsigned char chunk[kReadChunk];
    int before = ring_count();
    ReadResult result = read_into_ring(chunk, room, (events & kWaitHangup) != 0);
    if (result == ReadResult::stored)
        return ring_count() - before;
    // A failing device stays "ready": the caller's wait is paced as the reader's would be.
    if (result == ReadResult::failed && timeout_ms > 0)
        platform_sleep_ms(static_cast<uint32_t>(timeout_ms < kHangupPauseMs ? timeout_ms : kHangupPauseMs));
    return 0;
}
