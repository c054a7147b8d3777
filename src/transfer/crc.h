// The CRCs of the transfer protocols: CRC-16/XMODEM and the CRC-32 of IEEE 802.3 and Zmodem.
// Only the raw update steps live here; start values, the final complement of CRC-32 and
// the byte order on the line belong to each protocol. The one-byte steps are inline so
// the protocols' byte loops need no call per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc_tables {

// Eight tables, as for CRC-32 below: [0] is the ordinary one, [k] is a byte followed by k zeros.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t reg = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
        t[0][i] = reg;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

// Eight tables: [0] is the ordinary one, [k] advances a byte k more places, for slicing.
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc32()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        t[0][i] = reg;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

inline constexpr auto kCrc16 = make_crc16();
inline constexpr auto kCrc32 = make_crc32();

}  // namespace crc_tables

inline uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>((crc << 8) ^ crc_tables::kCrc16[0][((crc >> 8) ^ byte) & 0xFF]);
}

inline uint32_t crc32_update(uint32_t crc, uint8_t byte)
{
    return (crc >> 8) ^ crc_tables::kCrc32[0][(crc ^ byte) & 0xFF];
}

uint16_t crc16_block(const uint8_t *data, size_t len);  // from 0
uint16_t crc16_continue(uint16_t crc, const uint8_t *data, size_t len);
uint32_t crc32_block(uint32_t crc, const uint8_t *data, size_t len);
