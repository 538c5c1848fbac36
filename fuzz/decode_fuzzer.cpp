// libFuzzer target for the receive path: the decoder and the venue key's layer in front of it.
// Any bytes in, never a crash; whatever the decoder accepts encodes back to exactly its bytes; a
// keyed receiver takes a sealed datagram once, refuses it the second time and refuses it with any
// one bit changed; and nothing it takes without a good MAC ever reaches the decoder.

#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"
#include "fuzz/FuzzKey.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace qelvo::wire;

namespace {

void checkRoundTrip(std::span<const std::uint8_t> bytes) {
    Message message;
    if (decode(bytes, message) != DecodeError::None)
        return;
    const std::vector<std::uint8_t> again = encode(message);
    if (again.size() != bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    checkRoundTrip(input);

    // A keyed receiver that lives across inputs: its replay state fills, and forgets senders.
    static KeyedLink receiver(fuzzVenueKey(), 1, 1);
    std::vector<std::uint8_t> plain;
    const AuthError error = receiver.open(input, plain);
    if (error == AuthError::None) {
        if (plain.size() + kSealOverhead != size)
            std::abort();
        checkRoundTrip(plain);
    } else if (error == AuthError::Unkeyed && (size < kHeaderSize || data[4] != kVersion)) {
        std::abort();
    }

    // The same bytes as a plain datagram, sealed by a sender with a fresh counter.
    if (size < kHeaderSize)
        return 0;
    static std::uint64_t counter = 1;
    const std::vector<std::uint8_t> sealed = seal(fuzzVenueKey(), 0xF0F0, ++counter, input);
    std::vector<std::uint8_t> expected(data, data + size);
    std::copy_n(encode(BsDiscovery{}).begin(), 5, expected.begin()); // the magic and version 1
    if (receiver.open(sealed, plain) != AuthError::None || plain != expected)
        std::abort();
    if (receiver.open(sealed, plain) != AuthError::Replayed)
        std::abort();
    std::vector<std::uint8_t> flipped = sealed;
    const std::size_t bit = (size * 131 + data[size - 1]) % (flipped.size() * 8);
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    // One bit turns version 3 into 1, which is refused as unkeyed; any other change as a bad MAC.
    const AuthError refusal = flipped[4] == kVersion ? AuthError::Unkeyed : AuthError::BadMac;
    if (receiver.open(flipped, plain) != refusal)
        std::abort();
    return 0;
}
