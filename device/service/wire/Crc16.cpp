/*
 * Computes the checksum bit by bit, highest bit first, without a lookup table; empty input gives
 * the initial value 0xFFFF.
 */
#include "device/service/wire/Crc16.h"

namespace qelvo::wire {

std::uint16_t crc16(std::span<const std::uint8_t> data) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        crc &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

} // namespace qelvo::wire
