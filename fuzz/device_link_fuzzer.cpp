// libFuzzer target for keys per device: the console's end, which takes reports sealed under the
// key of the serial they name, and a device's end, which takes requests sealed for it or signed by
// the console. Any bytes in at either end, never a crash; what an end takes has the size and the
// content its sender sealed; and the same bytes sealed by the right sender are taken once, refused
// the second time and refused with any one bit changed, while under another device's key, or for
// another device, they are never taken.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"
#include "device/text/TextCore.h"
#include "fuzz/FuzzKey.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

using namespace qelvo::wire;
using qelvo::textcore::serialView;

namespace {

constexpr std::string_view kOwn = "HS-1";
constexpr std::string_view kOther = "HS-2";

// Aborts with the line of the property that failed, for the artefact's reader.
void failed(int line) {
    std::fprintf(stderr, "device_link_fuzzer: the property at line %d does not hold\n", line);
    std::abort();
}
#define check(holds) ((holds) ? void() : failed(__LINE__))

// What a receiver hands on: the datagram as version 1.
std::vector<std::uint8_t> asPlain(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out(input.begin(), input.end());
    std::copy_n(encode(BsDiscovery{}).begin(), 5, out.begin());
    return out;
}

// Whether end takes sent; when it does, it hands on input as plain, and refuses sent as a replay
// the second time and with one bit changed.
template <class End>
bool takenOnce(End& end, const std::vector<std::uint8_t>& sent, std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> plain;
    if (end.open(sent, plain) != AuthError::None)
        return false;
    check(plain == asPlain(input));
    check(end.open(sent, plain) == AuthError::Replayed);
    std::vector<std::uint8_t> flipped = sent;
    const std::size_t bit = (input.size() * 131 + input.back()) % (flipped.size() * 8);
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    check(end.open(flipped, plain) != AuthError::None);
    return true;
}

// The device a decodable datagram names in its payload, if any.
std::string_view named(const Message& m) {
    if (const auto* r = std::get_if<TerminalReport>(&m))
        return serialView(r->cfg.Serial);
    if (const auto* r = std::get_if<BsReport>(&m))
        return serialText(r->serial);
    if (const auto* w = std::get_if<TerminalWrite>(&m))
        return serialView(w->cfg.Serial);
    if (const auto* w = std::get_if<BsWrite>(&m))
        return serialText(w->serial);
    if (const auto* d = std::get_if<TerminalDiscoveryOne>(&m))
        return serialText(d->serial);
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // Both ends live across inputs: their replay windows and the console's keys fill and forget.
    static ConsoleLink console(fuzzVenueKey(), fuzzSigningSeed(), kFuzzSeedConsole, 1);
    static DeviceEnd device(kOwn, deriveDeviceKey(fuzzVenueKey(), kOwn), publicKeyOf(fuzzSigningSeed()),
                            kFuzzSeedSender, 1);
    static DeviceEnd other(kOther, deriveDeviceKey(fuzzVenueKey(), kOther), publicKeyOf(fuzzSigningSeed()),
                           kFuzzSeedSender + 1, 1);
    // The thief: device HS-2's key, sealing as HS-1.
    static DeviceEnd thief(kOwn, deriveDeviceKey(fuzzVenueKey(), kOther), publicKeyOf(fuzzSigningSeed()),
                           kFuzzSeedSender + 2, 1);

    std::vector<std::uint8_t> plain;
    if (console.open(input, plain) == AuthError::None)
        check(plain.size() + kSealedOverhead == size && sealedFor(input).has_value() &&
              (data[5] == static_cast<std::uint8_t>(MessageType::BsReport) ||
               data[5] == static_cast<std::uint8_t>(MessageType::TerminalReport)));
    if (device.open(input, plain) == AuthError::None)
        check(isSigned(input) ? plain.size() + kSignedOverhead == size
                              : plain.size() + kSealedOverhead == size && sealedFor(input) == kOwn);

    if (size < kHeaderSize)
        return 0;
    const auto type = static_cast<MessageType>(data[5]);
    Message message;
    const bool decodable = decode(asPlain(input), message) == DecodeError::None;
    const bool namesOwn = decodable && named(message) == kOwn;
    const bool report = type == MessageType::BsReport || type == MessageType::TerminalReport;
    // Up: a report of HS-1's own under its key is taken; under another device's key never.
    check(console.open(thief.seal(input), plain) != AuthError::None);
    const bool up = takenOnce(console, device.seal(input), input);
    check(up ? report && (!decodable || namesOwn) : !(report && namesOwn));
    // Down: a request to every device is signed and taken by any device holding the console's
    // public key; a request to one device is taken by its addressee alone.
    if (toEveryDevice(type)) {
        const std::vector<std::uint8_t> all = console.seal(input);
        check(isSigned(all) && all.size() == size + kSignedOverhead);
        check(takenOnce(other, all, input) && takenOnce(device, all, input));
    } else {
        const std::vector<std::uint8_t> down = console.sealFor(kOwn, input);
        check(other.open(down, plain) != AuthError::None);
        const bool taken = takenOnce(device, down, input);
        check(!(namesOwn && !report && type != MessageType::TerminalDiscoveryAll) || taken);
    }
    return 0;
}
