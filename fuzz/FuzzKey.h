#pragma once

// The venue key (the master, with keys per device) and the console's signing key that the fuzzers'
// receivers hold and that the sealed and signed seeds were made with.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/VenueKey.h"

// 32 bytes counting up from first: fixed, so that the seeds made once open in every run.
template <class Key> Key fuzzBytesFrom(std::uint8_t first) {
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

inline qelvo::wire::VenueKey fuzzVenueKey() {
    return fuzzBytesFrom<qelvo::wire::VenueKey>(0xA0);
}

inline qelvo::wire::SigningSeed fuzzSigningSeed() {
    return fuzzBytesFrom<qelvo::wire::SigningSeed>(0x50);
}

inline constexpr std::uint64_t kFuzzSeedSender = 0x5EED;
inline constexpr std::uint64_t kFuzzSeedConsole = 0xC0DE;
