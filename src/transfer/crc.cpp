#include "transfer/crc.h"

#include <array>

namespace {

// Both tables are computed by the compiler, so nothing is built at run time.
constexpr std::array<uint16_t, 256> make_crc16_table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t reg = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<uint32_t, 256> make_crc32_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        table[i] = reg;
    }
    return table;
}

constexpr auto kCrc16Table = make_crc16_table();
constexpr auto kCrc32Table = make_crc32_table();

}  // namespace

uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t crc16_block(const uint8_t *data, size_t len)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i)
        crc = crc16_update(crc, data[i]);
    return crc;
}

uint32_t crc32_update(uint32_t crc, uint8_t byte)
{
    return (crc >> 8) ^ kCrc32Table[(crc ^ byte) & 0xFF];
}

uint32_t crc32_block(uint32_t crc, const uint8_t *data, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        crc = crc32_update(crc, data[i]);
    return crc;
}
