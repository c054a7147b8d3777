#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transfer/crc.h"

namespace {

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The same CRCs computed bit by bit, straight from their polynomials.
uint16_t crc16_bitwise(const std::vector<uint8_t> &bytes, uint16_t reg = 0)
{
    for (uint8_t b : bytes) {
        reg ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
    return reg;
}

uint32_t crc32_bitwise(uint32_t reg, const std::vector<uint8_t> &bytes)
{
    for (uint8_t b : bytes) {
        reg ^= b;
        for (int i = 0; i < 8; ++i)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

}  // namespace

TEST(Crc, StandardCheckValues)
{
    EXPECT_EQ(crc16_block(kDigits, sizeof kDigits), 0x31C3);
    EXPECT_EQ(crc16_block(kDigits, 0), 0);
    EXPECT_EQ(~crc32_block(0xFFFFFFFFu, kDigits, sizeof kDigits), 0xCBF43926u);
    EXPECT_EQ(crc32_block(0x12345678u, kDigits, 0), 0x12345678u);
}

TEST(Crc, TablesAgreeWithTheBitwiseDefinition)
{
    std::vector<uint8_t> bytes;
    uint32_t seed = 1;
    for (int len = 0; len < 300; ++len) {
        EXPECT_EQ(crc16_block(bytes.data(), bytes.size()), crc16_bitwise(bytes)) << len;
        EXPECT_EQ(crc16_continue(0xB5A3, bytes.data(), bytes.size()), crc16_bitwise(bytes, 0xB5A3)) << len;
        EXPECT_EQ(crc32_block(0xFFFFFFFFu, bytes.data(), bytes.size()), crc32_bitwise(0xFFFFFFFFu, bytes)) << len;
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<uint8_t>(seed >> 16));
    }
}

TEST(Crc, PublishedResidues)
{
    // crc32_block is the register alone (reflected 0x04C11DB7, the caller's initial value,
    // no final complement), so a message followed by its check value (the complement of the
    // register, least significant byte first) leaves the residue 0xDEBB20E3. CRC-16/XMODEM
    // (0x1021, initial 0, no final XOR) followed by its value high byte first leaves 0.
    // "123456789" with the published check values 0xCBF43926 and 0x31C3:
    std::vector<uint8_t> framed32(kDigits, kDigits + sizeof kDigits);
    framed32.insert(framed32.end(), {0x26, 0x39, 0xF4, 0xCB});
    EXPECT_EQ(crc32_block(0xFFFFFFFFu, framed32.data(), framed32.size()), 0xDEBB20E3u);
    std::vector<uint8_t> framed16(kDigits, kDigits + sizeof kDigits);
    framed16.insert(framed16.end(), {0x31, 0xC3});
    EXPECT_EQ(crc16_block(framed16.data(), framed16.size()), 0x0000);

    // A longer block framed the same way, and the same with one bit flipped.
    std::vector<uint8_t> block(1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    uint32_t sent32 = ~crc32_block(0xFFFFFFFFu, block.data(), block.size());
    uint16_t sent16 = crc16_block(block.data(), block.size());
    std::vector<uint8_t> with32 = block;
    for (int i = 0; i < 4; ++i)
        with32.push_back(static_cast<uint8_t>(sent32 >> (8 * i)));
    std::vector<uint8_t> with16 = block;
    with16.push_back(static_cast<uint8_t>(sent16 >> 8));
    with16.push_back(static_cast<uint8_t>(sent16 & 0xFF));
    EXPECT_EQ(crc32_block(0xFFFFFFFFu, with32.data(), with32.size()), 0xDEBB20E3u);
    EXPECT_EQ(crc16_block(with16.data(), with16.size()), 0x0000);
    with32[500] ^= 0x10;
    with16[500] ^= 0x10;
    EXPECT_NE(crc32_block(0xFFFFFFFFu, with32.data(), with32.size()), 0xDEBB20E3u);
    EXPECT_NE(crc16_block(with16.data(), with16.size()), 0x0000);
}
