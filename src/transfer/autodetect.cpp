#include "transfer/autodetect.h"

namespace {

constexpr unsigned char kPattern[6] = {'*', '*', 0x18, 'B', '0', '0'};
int autodetect_count = 0;

}  // namespace

int zmodem_autodetect(const unsigned char *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == kPattern[autodetect_count]) {
            if (++autodetect_count == 6) {
                autodetect_count = 0;
                return i >= 6 ? i - 4 : 1;
            }
        } else {
            autodetect_count = bytes[i] == '*' ? 1 : 0;
        }
    }
    return 0;
}

void zmodem_autodetect_reset()
{
    autodetect_count = 0;
}
