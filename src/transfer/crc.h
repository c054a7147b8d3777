// The CRCs of the transfer protocols: CRC-16/XMODEM and the CRC-32 of IEEE 802.3 and Zmodem.
// Only the raw update steps live here; start values, the final complement of CRC-32 and
// the byte order on the line belong to each protocol.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t crc16_update(uint16_t crc, uint8_t byte);
uint16_t crc16_block(const uint8_t *data, size_t len);  // from 0

uint32_t crc32_update(uint32_t crc, uint8_t byte);
uint32_t crc32_block(uint32_t crc, const uint8_t *data, size_t len);
