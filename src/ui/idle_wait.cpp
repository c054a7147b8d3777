#include "ui/idle_wait.h"

#include "modem/line_watch.h"
#include "port/outgoing_queue.h"
#include "port/typed_queue.h"
#include "ui/status_line.h"

namespace {

// Replies and typed keys held back by a full line are tried again this soon.
constexpr int kRepliesRetryMs = 40;

}  // namespace

int idle_wait_ms()
{
    int wait = status_line_ms_to_tick();
    int reopen = line_watch_ms_to_try();
    if (reopen >= 0 && reopen < wait)
        wait = reopen;
    if ((port_replies_pending() > 0 || port_typed_pending() > 0) && wait > kRepliesRetryMs)
        wait = kRepliesRetryMs;
    return wait;
}
