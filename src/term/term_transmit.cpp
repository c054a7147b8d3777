// Interim: until the port library is linked, what would be sent is kept here.
#include "term/term_transmit.h"

#include <cstring>

#include "term/term_transmit_log.h"

TermTransmitLog term_transmit_log;

int term_transmit(const unsigned char *data, int n)
{
    if (n <= 0)
        return 0;
    int room = static_cast<int>(sizeof term_transmit_log.bytes) - term_transmit_log.length;
    int k = n < room ? n : room;
    memcpy(term_transmit_log.bytes + term_transmit_log.length, data, static_cast<size_t>(k));
    term_transmit_log.length += k;
    return n;
}

int term_transmit_byte(unsigned char b)
{
    return term_transmit(&b, 1);
}

int term_transmit_text(const char *text)
{
    return term_transmit(reinterpret_cast<const unsigned char *>(text), static_cast<int>(strlen(text)));
}

int term_transmit_answerback(const char *text)
{
    return term_transmit_text(text);
}
