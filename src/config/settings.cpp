/*
 * Holds the global settings record and replaces unusable line, emulation, character set, protocol
 * and menu colour values with working ones.
 */
#include "config/settings.h"

#include <cstring>

#include "config/names.h"

Settings settings;

void settings_validate()
{
    Settings &s = settings;
    if (s.port < 1 || s.port > 99)
        s.port = 1;
    if (s.baud <= 0)
        s.baud = 9600;
    if (s.data != 7 && s.data != 8)
        s.data = 8;
    if (s.stop != 1 && s.stop != 2)
        s.stop = 1;
    if (parity_index(s.parity) < 0)
        s.parity = 'N';
    if (!emulation_valid(s.terminal))
        s.terminal = emulation_ansi_bbs;
    if (!charset_valid(s.charset))
        s.charset = charset_cp437;
    if (!protocol_valid(s.defproto))
        s.defproto = kProtocolZmodem;
    // Equal colours would make menu text invisible. Only the low four bits count, so 17 equals 1.
    if ((s.mfore & 15) == (s.mback & 15)) {
        s.mfore = 14;
        s.mback = 1;
    }
}
