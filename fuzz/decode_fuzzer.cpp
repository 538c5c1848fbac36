// libFuzzer target for the datagram decoder: any bytes in, never a crash, and whatever is
// accepted must encode back to exactly the bytes it came from.

#include "Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qelvo::wire::Message message;
    if (qelvo::wire::decode(std::span(data, size), message) != qelvo::wire::DecodeError::None)
        return 0;
    const std::vector<std::uint8_t> again = qelvo::wire::encode(message);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        std::abort();
    return 0;
}
