#include "term/term_transmit.h"

#include <cstring>

#include "console/keyboard.h"
#include "term/hex_dump.h"
#include "port/notation_send.h"
#include "port/outgoing_queue.h"
#include "port/port_io.h"

namespace {

int esc_pressed(void *)
{
    return key_esc_waiting(1);
}

constexpr PortWriteWait kUntilEsc = {esc_pressed, nullptr};

}  // namespace

int term_transmit(const unsigned char *data, int n)
{
    int sent = port_write_wait(data, n, kUntilEsc);
    if (sent > 0)
        hex_dump_add(HexDirection::sent, data, static_cast<size_t>(sent));
    return sent;
}

int term_transmit_typed(const unsigned char *data, int n)
{
    int taken = port_send_typed(data, n, kUntilEsc);
    if (taken > 0)
        hex_dump_add(HexDirection::sent, data, static_cast<size_t>(taken));
    return taken;
}

int term_transmit_reply(const char *text)
{
    if (text == nullptr)
        return 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t n = strlen(text);
    int queued = port_queue_reply(bytes, static_cast<int>(n));
    if (queued > 0)
        hex_dump_add(HexDirection::sent, bytes, n);
    return queued;
}

int term_transmit_answerback(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    NotationOptions options;
    options.as_reply = true;
    port_send_notation(text, options);
    return 1;
}
