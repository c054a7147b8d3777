#include "transfer/crc.h"

// Eight bytes a step: the register folded into the first two, each byte then through the
// table that carries it past the bytes after it.
uint16_t crc16_continue(uint16_t crc, const uint8_t *data, size_t len)
{
    const auto &t = crc_tables::kCrc16;
    while (len >= 8) {
        unsigned x = crc ^ (static_cast<unsigned>(data[0]) << 8 | data[1]);
        crc = static_cast<uint16_t>(t[7][x >> 8] ^ t[6][x & 0xFF] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                    t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += 8;
        len -= 8;
    }
    while (len-- > 0)
        crc = crc16_update(crc, *data++);
    return crc;
}

uint16_t crc16_block(const uint8_t *data, size_t len)
{
    return crc16_continue(0, data, len);
}

// Eight bytes a step (slicing-by-8), the rest one by one; byte order independent.
uint32_t crc32_block(uint32_t crc, const uint8_t *data, size_t len)
{
    const auto &t = crc_tables::kCrc32;
    while (len >= 8) {
        uint32_t lo = crc ^ (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        len -= 8;
    }
    while (len-- > 0)
        crc = crc32_update(crc, *data++);
    return crc;
}
