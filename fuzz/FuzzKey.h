#pragma once

// The venue key that the fuzzer's keyed receiver holds and that its sealed seeds were made with.

#include "device/service/wire/VenueKey.h"

inline qelvo::wire::VenueKey fuzzVenueKey() {
    qelvo::wire::VenueKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    return key;
}

inline constexpr std::uint64_t kFuzzSeedSender = 0x5EED;
