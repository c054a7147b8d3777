#include "modem/modem_send.h"

#include <cctype>

#include "config/settings.h"
#include "platform/clock.h"
#include "port/port_io.h"
#include "port/serial_port.h"
#include "term/term_transmit.h"

namespace {

constexpr int kBlock = 256;
constexpr int kPauseDrainMs = 2000;
constexpr int kPauseMs = 500;

void (*block_observer)(int bytes) = nullptr;

struct Collector {
    unsigned char bytes[kBlock];
    int count = 0;

    void send()
    {
        if (count > 0) {
            if (block_observer != nullptr)
                block_observer(count);
            port_write(bytes, count);
        }
        count = 0;
    }
    void add(unsigned char b)
    {
        bytes[count++] = b;
        if (count == kBlock)
            send();
    }
};

void send_for_terminal(const char *text)
{
    modem_send(text);
}

}  // namespace

void modem_send(const char *text)
{
    if (text == nullptr)
        return;
    Collector out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
        if (*p == '^' && p[1] != '\0') {
            ++p;
            out.add(*p == '^' ? '^' : static_cast<unsigned char>(toupper(*p) & 0x1F));
        } else if (*p == '~') {
            out.send();
            port_drain(kPauseDrainMs);
            platform_sleep_ms(kPauseMs);
        } else {
            out.add(*p);
        }
    }
    out.send();
}

void modem_init()
{
    if (port_is_open() && settings.minit[0] != '\0')
        modem_send(settings.minit);
}

void modem_attach_terminal()
{
    term_transmit_set_notation_sender(send_for_terminal);
}

void modem_set_block_observer(void (*observer)(int bytes))
{
    block_observer = observer;
}
