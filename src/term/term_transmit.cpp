#include "term/term_transmit.h"

#include "port/notation_send.h"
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

int term_transmit_answerback(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    port_send_notation(text);
    return 1;
}
