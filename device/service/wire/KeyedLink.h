#pragma once

// The venue key's layer between a socket and the codec. What the codec encodes (version 1) is
// sealed into a keyed datagram: the sender's id and its counter are added to the header, the payload
// is encrypted and a tag added. What arrives is opened, a replay is refused, and the plain version-1
// bytes go on to the decoder, which stays a pure function of bytes and never sees a datagram
// without a good tag.

#include "device/service/wire/Protocol.h"
#include "device/service/wire/VenueKey.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelvo::wire {

/**
 * Keyed datagrams: ChaCha20-Poly1305 (IETF) under the sender's own key, the header authenticated.
 * Version 2 was an earlier keyed form that sent the payload in clear; it is refused, and its number
 * is not used again.
 */
inline constexpr std::uint8_t kKeyedVersion = 3;
inline constexpr std::size_t kSenderIdSize = 8;
inline constexpr std::size_t kCounterSize = 8;
/** Poly1305's tag. */
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeyedHeaderSize = kHeaderSize + kSenderIdSize + kCounterSize;
inline constexpr std::size_t kSealOverhead = kSenderIdSize + kCounterSize + kTagSize;

/** Counters this far below a sender's newest are still taken once, so reordering is no loss. */
inline constexpr std::size_t kReplayWindow = 1024;
/** Senders remembered at once: well beyond a venue's devices; the least recently heard goes. */
inline constexpr std::size_t kMaxSenders = 8192;

/** Why a receiver with a key refused a datagram. Counted; never delivered. */
enum class AuthError : std::uint8_t {
    None = 0,
    Unkeyed,  // a version-1 datagram: a device without the key
    BadMac,   // anything else that is not a keyed datagram with a good tag
    Replayed, // a good tag, but its counter was taken already or is too old
};
inline constexpr std::size_t kAuthErrorCount = 4;

std::string_view toString(AuthError error);

/** The datagram plain (a version-1 datagram from encode()) sealed with key, sender and counter. */
std::vector<std::uint8_t> seal(const VenueKey& key, std::uint64_t sender, std::uint64_t counter,
                               std::span<const std::uint8_t> plain);

/** A sender id for this run of a sender: random, so a restart never looks like a replay. */
std::uint64_t randomSenderId();
/** A run's first counter, the wall-clock second << 32, so a later run's counters are higher. */
std::uint64_t firstCounterOfRun();

struct Unsealed {
    AuthError error = AuthError::None; // None, Unkeyed or BadMac
    std::uint64_t sender = 0;
    std::uint64_t counter = 0;
};
/** Opens the datagram only (no replay state); on success plain holds the version-1 datagram. */
Unsealed unseal(const VenueKey& key, std::span<const std::uint8_t> datagram,
                std::vector<std::uint8_t>& plain);

/**
 * Which counters each sender has used. A counter is taken once: above the sender's newest, or
 * within kReplayWindow below it and not seen yet. A sender not remembered (new, or forgotten to
 * make room) must beat the newest counter of every sender forgotten so far.
 */
class ReplayGuard {
public:
    explicit ReplayGuard(std::size_t maxSenders = kMaxSenders);
    /** True when the counter is fresh; it is then recorded. */
    bool accept(std::uint64_t sender, std::uint64_t counter);
    std::size_t senders() const { return windows_.size(); }

private:
    struct Window {
        std::uint64_t newest = 0;
        std::bitset<kReplayWindow> seen; // bit i: newest - i was taken
        std::uint64_t lastUse = 0;
    };
    void forgetOldest();

    std::unordered_map<std::uint64_t, Window> windows_;
    std::size_t maxSenders_;
    std::uint64_t floor_ = 0;
    std::uint64_t uses_ = 0;
};

/**
 * One end of the keyed link: seals what it sends under its own sender id and counter and opens
 * what it receives. seal() may be called from any thread; open() from one thread at a time.
 *
 * The sender id is random for each run, so a restarted sender is never taken for a replay of its
 * earlier run; the counter starts at the wall-clock second << 32, so counters of later runs are
 * higher, and the guard's floor for forgotten senders holds across runs.
 */
class KeyedLink {
public:
    explicit KeyedLink(const VenueKey& key);
    KeyedLink(const VenueKey& key, std::uint64_t sender, std::uint64_t firstCounter);
    ~KeyedLink();

    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain);
    AuthError open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain);

    std::uint64_t sender() const { return sender_; }

private:
    using SenderKey = std::array<std::uint8_t, kVenueKeySize>;
    struct CachedKey {
        std::uint64_t sender = 0;
        bool used = false;
        SenderKey key{};
    };
    static constexpr int kKeyCacheBits = 10;
    using KeyCache = std::array<CachedKey, std::size_t{1} << kKeyCacheBits>;
    CachedKey& slotOf(std::uint64_t sender);

    VenueKey venueKey_;
    SenderKey ownKey_; // this end's sender key, derived once
    // The keys of senders whose datagrams opened, so that a venue's devices cost no derivation each;
    // made on the first open(), so that an end that only seals carries none.
    std::unique_ptr<KeyCache> keys_;
    SenderKey scratch_{}; // a key derived for a sender not in keys_
    std::uint64_t sender_;
    std::atomic<std::uint64_t> counter_;
    ReplayGuard guard_;
};

} // namespace qelvo::wire
