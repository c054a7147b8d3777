#include "term_peer.h"

#include "term/term_transmit_log.h"

void term_peer_clear()
{
    term_transmit_log.length = 0;
}

std::string term_peer_take()
{
    std::string s(reinterpret_cast<const char *>(term_transmit_log.bytes), static_cast<size_t>(term_transmit_log.length));
    term_transmit_log.length = 0;
    return s;
}
