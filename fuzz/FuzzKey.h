#pragma once

// The venue key (the master, with keys per device) and the console's signing key that the fuzzers'
// receivers hold and that the sealed and signed seeds were made with.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/VenueKey.h"

inline qelvo::wire::VenueKey fuzzVenueKey() {
    qelvo::wire::VenueKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    return key;
}

inline constexpr std::uint64_t kFuzzSeedSender = 0x5EED;

inline qelvo::wire::SigningSeed fuzzSigningSeed() {
    qelvo::wire::SigningSeed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(0x50 + i);
    return seed;
}

inline constexpr std::uint64_t kFuzzSeedConsole = 0xC0DE;
