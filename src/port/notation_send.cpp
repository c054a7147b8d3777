/*
 * Turns caret-and-tilde text into bytes in one pass, gathering them in a Collector that hands the
 * port a block when it is full, before each pause and at the end.
 */
#include "port/notation_send.h"

#include <cctype>

#include "platform/clock.h"
#include "platform/signals.h"
#include "port/outgoing_queue.h"
#include "port/port_io.h"

namespace {

constexpr int kBlock = 256;
constexpr int kPauseDrainMs = 2000;
constexpr int kPauseMs = 500;

struct Collector {
    explicit Collector(const NotationOptions &o) : options(o) {}

    const NotationOptions &options;
    unsigned char bytes[kBlock];
    int count = 0;
    bool failed = false;

    void send()
    {
        if (count > 0 && !failed) {
            if (options.block_observer != nullptr)
                options.block_observer(options.user, count);
            if (options.as_reply)
                port_queue_reply(bytes, count);
            else if (port_write_wait(bytes, count, options.wait) < 0)
                failed = true;
        }
        // Reset on every path, a failed one too, so add always finds room in bytes.
        count = 0;
    }
    void add(unsigned char b)
    {
        bytes[count++] = b;
        if (count == kBlock)
            send();
    }
};

}  // namespace

void port_send_notation(const char *text, const NotationOptions &options)
{
    if (text == nullptr)
        return;
    Collector out(options);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0' && !out.failed; ++p) {
        // A caret that ends the text has nothing to combine with and goes out as itself.
        if (*p == '^' && p[1] != '\0') {
            ++p;
            // "^[" is 0x5B, and its low five bits give 0x1B.
            out.add(*p == '^' ? '^' : static_cast<unsigned char>(toupper(*p) & 0x1F));
        } else if (*p == '~') {
            if (options.as_reply)
                continue;
            // What stands before the "~" must reach the port first, or the pause would come ahead
            // of it.
            out.send();
            if (out.failed || platform_signal_end_requested())
                return;
            port_drain(kPauseDrainMs);
            platform_sleep_ms(kPauseMs);
        } else {
            out.add(*p);
        }
    }
    out.send();
}
