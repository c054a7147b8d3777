#include "transfer/autodetect.h"

namespace {

constexpr unsigned char kPattern[6] = {'*', '*', 0x18, 'B', '0', '0'};
int autodetect_count = 0;
int kermit_count = 0;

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

int kermit_autodetect(const unsigned char *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        unsigned char c = bytes[i] & 0x7F;
        bool fits = kermit_count == 0   ? c == 0x01
                    : kermit_count == 1 ? c >= 0x20 && c < 0x7F
                    : kermit_count == 2 ? c == ' '
                                        : c == 'S';
        if (!fits) {
            kermit_count = c == 0x01 ? 1 : 0;
            continue;
        }
        if (++kermit_count == 4) {
            kermit_count = 0;
            return i >= 4 ? i - 2 : 1;
        }
    }
    return 0;
}

void kermit_autodetect_reset()
{
    kermit_count = 0;
}
