#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelvo::wire {

/**
 * CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
 * The check value over "123456789" is 0x29B1. Handsets and the console must agree on it.
 */
std::uint16_t crc16(std::span<const std::uint8_t> data);

} // namespace qelvo::wire
