#include "term/term_transmit.h"

#include <cstring>

#include "console/keyboard.h"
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
    return port_write_wait(data, n, kUntilEsc);
}

int term_transmit_typed(const unsigned char *data, int n)
{
    return port_send_typed(data, n, kUntilEsc);
}

int term_transmit_reply(const char *text)
{
    if (text == nullptr)
        return 0;
    return port_queue_reply(reinterpret_cast<const unsigned char *>(text), static_cast<int>(strlen(text)));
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
