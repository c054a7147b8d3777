// Any bytes from a far side, fed to the telnet code in chunks as they may arrive: it must
// never crash, never let more reach the terminal than came in, keep its subnegotiation
// bounded, answer with at most one reply (and a window size) per request, and the same
// bytes in one piece or in many must give the same result.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/telnet.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    Telnet whole, pieces;
    std::string offers;
    telnet_start(whole, "ANSI", 80, 24, offers);
    telnet_start(pieces, "ANSI", 80, 24, offers);

    std::string terminal_whole, remote_whole;
    telnet_receive(whole, bytes, size, terminal_whole, remote_whole);
    check(terminal_whole.size() <= size);
    check(whole.sub.size() <= kTelnetSubMax);
    // A reply is three bytes for a three-byte request; NAWS adds at most 13 and TTYPE 46.
    check(remote_whole.size() <= size + 64 * (size / 3 + 1));

    std::string terminal_pieces, remote_pieces;
    size_t step = size > 0 ? 1 + data[0] % 7 : 1;
    for (size_t at = 0; at < size; at += step)
        telnet_receive(pieces, bytes + at, size - at < step ? size - at : step, terminal_pieces, remote_pieces);
    check(terminal_pieces == terminal_whole);
    check(remote_pieces == remote_whole);

    std::string escaped;
    telnet_send(whole, bytes, size, escaped);
    check(escaped.size() >= size && escaped.size() <= 2 * size);
    return 0;
}
