#pragma once

// Keys per device. The console keeps the venue's master key; each device holds only a key derived
// from the master and its own serial, and the console's public signing key. A device seals what it
// sends with its key; the console seals what it sends to one device with that device's key and
// signs what it sends to every device. Whoever holds one device's key can speak only as that
// device: not as another device to the console, not as the console to any device.

#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"
#include "device/service/wire/VenueKey.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelvo::wire {

/** The version whose datagrams are sealed per device and signed by the console. */
inline constexpr std::uint8_t kDeviceKeyedVersion = 4;
/** A sealed datagram's header: the keyed header and the serial of the device whose key seals it. */
inline constexpr std::size_t kSealedHeaderSize = kKeyedHeaderSize + HW_SERIAL_SIZE;
/** Ed25519's signature. */
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kSealedOverhead = kSealedHeaderSize - kHeaderSize + kTagSize;
inline constexpr std::size_t kSignedOverhead = kKeyedHeaderSize - kHeaderSize + kSignatureSize;

using DeviceKey = std::array<std::uint8_t, 32>;
/** The console's secret signing key as it is stored: the 32-byte seed of its key pair. */
using SigningSeed = std::array<std::uint8_t, 32>;
using ConsolePublicKey = std::array<std::uint8_t, 32>;
/** A device's key file: its own key, then the console's public key. */
inline constexpr std::size_t kDeviceKeyFileSize = 64;

/** The key of the device with this serial (its text up to 27 characters). */
DeviceKey deriveDeviceKey(const VenueKey& master, std::string_view serial);
ConsolePublicKey publicKeyOf(const SigningSeed& seed);
SigningSeed randomSigningSeed();

/** Requests to every device (the discoveries without an addressee) are signed; the rest sealed. */
bool toEveryDevice(MessageType type);

/**
 * The sealed form under a device's key: as the device sends it (its run's sender id and counter),
 * or as the console sends it to that device. The ends below use these; so may a tool that holds a
 * device's key.
 */
std::vector<std::uint8_t> sealAsDevice(const DeviceKey& key, std::uint64_t sender, std::uint64_t counter,
                                       std::string_view serial, std::span<const std::uint8_t> plain);
std::vector<std::uint8_t> sealAsConsole(const DeviceKey& key, std::uint64_t sender, std::uint64_t counter,
                                        std::string_view serial, std::span<const std::uint8_t> plain);

/** The serial a sealed datagram names in its header, or nothing (signed, another version, junk). */
std::optional<std::string_view> sealedFor(std::span<const std::uint8_t> datagram);
/** Whether the datagram has the signed form of this version (a request to every device). */
bool isSigned(std::span<const std::uint8_t> datagram);

/**
 * The console's end: seals requests to one device under that device's key, signs requests to every
 * device, and opens what devices send under the key of the serial they name, which must be the
 * serial their report carries. seal() and sealFor() may be called from any thread; open() from one
 * thread at a time.
 */
class ConsoleLink {
public:
    ConsoleLink(const VenueKey& master, const SigningSeed& seed);
    ConsoleLink(const VenueKey& master, const SigningSeed& seed, std::uint64_t sender,
                std::uint64_t firstCounter);
    ~ConsoleLink();
    ConsoleLink(const ConsoleLink&) = delete;
    ConsoleLink& operator=(const ConsoleLink&) = delete;

    /**
     * plain is the version-1 datagram of a request: signed when it goes to every device, else
     * sealed for the addressee its payload names. Empty for a phone-book block, which names none.
     */
    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain);
    /** Sealed for the device with this serial, whatever the request. */
    std::vector<std::uint8_t> sealFor(std::string_view serial, std::span<const std::uint8_t> plain);
    AuthError open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain);

    std::uint64_t sender() const { return sender_; }
    const ConsolePublicKey& publicKey() const { return publicKey_; }

private:
    std::uint64_t nextCounter() { return counter_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t windowOf(const std::uint8_t* serialField, std::uint64_t sender) const;
    DeviceKey deviceKeyOf(std::string_view serial) const;

    DeviceKey root_;       // every device key's root, derived from the master once
    std::uint64_t rootId_; // files this master's keys in the process's store of derived keys
    std::array<std::uint8_t, 64> secretKey_;
    ConsolePublicKey publicKey_;
    std::uint64_t sender_;
    std::atomic<std::uint64_t> counter_;
    // The receiving side: the run keys of senders that proved theirs, by their window's id, so that
    // a venue's reports cost no derivation each; the devices' keys are in the process's store.
    std::unordered_map<std::uint64_t, DeviceKey> keys_;
    std::array<std::uint8_t, 16> windowKey_; // keys the replay windows' ids, so no one can aim at another's
    ReplayGuard guard_;
};

/**
 * A device's end: seals its reports under its own key and opens only what is meant for it, a
 * request sealed under its key that names it, or a request to every device with the console's
 * signature. open() from one thread at a time.
 */
class DeviceEnd {
public:
    DeviceEnd(std::string_view serial, const DeviceKey& key, const ConsolePublicKey& console);
    DeviceEnd(std::string_view serial, const DeviceKey& key, const ConsolePublicKey& console,
              std::uint64_t sender, std::uint64_t firstCounter);
    ~DeviceEnd();
    DeviceEnd(const DeviceEnd&) = delete;
    DeviceEnd& operator=(const DeviceEnd&) = delete;

    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain);
    AuthError open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain);
    const std::string& serial() const { return serial_; }

private:
    std::string serial_;
    DeviceKey key_;
    DeviceKey ownKey_; // this run's sending key
    ConsolePublicKey console_;
    std::uint64_t sender_;
    std::atomic<std::uint64_t> counter_;
    ReplayGuard guard_;
};

/**
 * The check of the console's signature on requests to every device, with a replay window of its
 * own: what a venue of devices that all hold the same public key would each conclude, done once.
 */
class SignedCheck {
public:
    explicit SignedCheck(const ConsolePublicKey& console);
    AuthError open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain);

private:
    ConsolePublicKey console_;
    ReplayGuard guard_;
};

/** The console's secret signing key from its file (the same file rules as the venue key). */
bool readSigningKeyFile(const std::string& path, SigningSeed& seed, KeyFileResult& result);
/** A new signing key in path and its public key in path + ".pub"; never replaces either. */
bool writeNewSigningKeyFile(const std::string& path, std::string* error);
bool readConsolePublicKeyFile(const std::string& path, ConsolePublicKey& key, KeyFileResult& result);

/** What a device holds: its own key and the console's public key, in a new file of mode 0600. */
bool writeDeviceKeyFile(const std::string& path, const VenueKey& master, const ConsolePublicKey& console,
                        std::string_view serial, std::string* error);
bool readDeviceKeyFile(const std::string& path, DeviceKey& key, ConsolePublicKey& console,
                       KeyFileResult& result);

} // namespace qelvo::wire
