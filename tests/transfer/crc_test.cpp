#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transfer/crc.h"

namespace {

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The same CRCs computed bit by bit, straight from their polynomials.
uint16_t crc16_bitwise(const std::vector<uint8_t> &bytes)
{
    uint16_t reg = 0;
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
        EXPECT_EQ(crc32_block(0xFFFFFFFFu, bytes.data(), bytes.size()), crc32_bitwise(0xFFFFFFFFu, bytes)) << len;
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<uint8_t>(seed >> 16));
    }
}

TEST(Crc, ReceiverChecksAsTheProtocolsDo)
{
    // A CRC-32 sent as the complement, least significant byte first, checks out as
    // register XOR received == 0xFFFFFFFF; one flipped bit does not.
    std::vector<uint8_t> block(1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    uint32_t sent = ~crc32_block(0xFFFFFFFFu, block.data(), block.size());
    uint32_t reg = crc32_block(0xFFFFFFFFu, block.data(), block.size());
    EXPECT_EQ(reg ^ sent, 0xFFFFFFFFu);
    block[500] ^= 0x10;
    EXPECT_NE(crc32_block(0xFFFFFFFFu, block.data(), block.size()) ^ sent, 0xFFFFFFFFu);

    // Running CRC-16 over the data and then its own two bytes, high first, gives 0.
    uint16_t crc = crc16_block(block.data(), block.size());
    uint16_t over = crc;
    over = crc16_update(over, static_cast<uint8_t>(crc >> 8));
    over = crc16_update(over, static_cast<uint8_t>(crc & 0xFF));
    EXPECT_EQ(over, 0);
}
