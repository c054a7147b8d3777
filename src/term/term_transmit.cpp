#include "term/term_transmit.h"

#include "port/port_io.h"

int term_transmit(const unsigned char *data, int n)
{
    return port_write(data, n);
}

int term_transmit_byte(unsigned char b)
{
    return port_send_byte(b);
}

int term_transmit_text(const char *text)
{
    return port_send_string(text);
}

namespace {
TermNotationSender notation_sender = nullptr;
}

void term_transmit_set_notation_sender(TermNotationSender sender)
{
    notation_sender = sender;
}

int term_transmit_answerback(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    if (notation_sender == nullptr)
        return port_send_string(text) > 0 ? 1 : 0;
    notation_sender(text);
    return 1;
}
