#include "config/settings.h"

#include <cstring>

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
    if (s.parity == '\0' || strchr("NEOMS", s.parity) == nullptr)
        s.parity = 'N';
    if (s.terminal < 0 || s.terminal > 4)
        s.terminal = 1;
    if (s.defproto < 0 || s.defproto > 6)
        s.defproto = 6;
    if ((s.mfore & 15) == (s.mback & 15)) {
        s.mfore = 14;
        s.mback = 1;
    }
}
