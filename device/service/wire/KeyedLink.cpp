#include "device/service/wire/KeyedLink.h"

#include "device/service/wire/KeyedCipher.h"
#include "device/service/wire/LittleEndian.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qelvo::wire {

namespace {

static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kTagSize);
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == kVenueKeySize &&
              crypto_kdf_KEYBYTES == kVenueKeySize);
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == 12);

constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kSenderAt = kHeaderSize;
constexpr std::size_t kCounterAt = kHeaderSize + kSenderIdSize;
// The nonce (KeyedCipher.h) is the header's last 12 bytes: the sender id's upper half and the
// counter. Under a key of the sender's own, the counter alone makes it unique.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "QLVOlink";

using le::getU32;
using le::getU64;
using le::putU64;

using SenderKey = std::array<std::uint8_t, kVenueKeySize>;

// Every sender encrypts under a key of its own, drawn from the venue key and its id: the
// 12-byte nonce cannot hold both the 8-byte id and the 8-byte counter, and two senders under
// one key with the same nonce would give both their payloads and the tag's key away.
void deriveSenderKey(const VenueKey& venueKey, std::uint64_t sender, SenderKey& out) {
    crypto_kdf_derive_from_key(out.data(), out.size(), sender, kKdfContext, venueKey.data());
}

void initSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

std::string_view toString(AuthError error) {
    switch (error) {
    case AuthError::None:
        return "none";
    case AuthError::Unkeyed:
        return "unkeyed";
    case AuthError::BadMac:
        return "bad MAC";
    case AuthError::Replayed:
        return "replayed";
    }
    return "?";
}

namespace {

std::vector<std::uint8_t> sealWith(const SenderKey& key, std::uint64_t sender, std::uint64_t counter,
                                   std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(kKeyedHeaderSize);
    std::copy_n(plain.begin(), std::min(plain.size(), kHeaderSize), out.begin());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kMagic >> (8 * i));
    out[kVersionAt] = kKeyedVersion;
    putU64(out.data() + kSenderAt, sender);
    putU64(out.data() + kCounterAt, counter);
    cipher::sealAfter(key.data(), kKeyedHeaderSize, plain, out);
    return out;
}

// The header's checks that need no key: Unkeyed or BadMac when it cannot be a keyed datagram.
AuthError shapeOf(std::span<const std::uint8_t> datagram) {
    if (datagram.size() >= kHeaderSize && getU32(datagram.data()) == kMagic &&
        datagram[kVersionAt] == kVersion)
        return AuthError::Unkeyed;
    if (datagram.size() < kKeyedHeaderSize + kTagSize || getU32(datagram.data()) != kMagic ||
        datagram[kVersionAt] != kKeyedVersion)
        return AuthError::BadMac;
    return AuthError::None;
}

bool openWith(const SenderKey& key, std::span<const std::uint8_t> datagram,
              std::vector<std::uint8_t>& plain) {
    return cipher::openAfter(key.data(), kKeyedHeaderSize, datagram, plain);
}

} // namespace

std::vector<std::uint8_t> seal(const VenueKey& key, std::uint64_t sender, std::uint64_t counter,
                               std::span<const std::uint8_t> plain) {
    initSodium();
    SenderKey senderKey;
    deriveSenderKey(key, sender, senderKey);
    std::vector<std::uint8_t> out = sealWith(senderKey, sender, counter, plain);
    sodium_memzero(senderKey.data(), senderKey.size());
    return out;
}

Unsealed unseal(const VenueKey& key, std::span<const std::uint8_t> datagram,
                std::vector<std::uint8_t>& plain) {
    initSodium();
    Unsealed result;
    if ((result.error = shapeOf(datagram)) != AuthError::None)
        return result;
    result.sender = getU64(datagram.data() + kSenderAt);
    result.counter = getU64(datagram.data() + kCounterAt);
    SenderKey senderKey;
    deriveSenderKey(key, result.sender, senderKey);
    if (!openWith(senderKey, datagram, plain))
        result = Unsealed{AuthError::BadMac};
    sodium_memzero(senderKey.data(), senderKey.size());
    return result;
}

ReplayGuard::ReplayGuard(std::size_t maxSenders) : maxSenders_(std::max<std::size_t>(maxSenders, 1)) {}

bool ReplayGuard::accept(std::uint64_t sender, std::uint64_t counter) {
    auto it = windows_.find(sender);
    if (it == windows_.end()) {
        if (counter <= floor_)
            return false;
        if (windows_.size() >= maxSenders_)
            forgetOldest();
        Window w;
        w.newest = counter;
        w.seen.set(0);
        w.lastUse = ++uses_;
        windows_.emplace(sender, w);
        return true;
    }
    Window& w = it->second;
    if (counter > w.newest) {
        const std::uint64_t ahead = counter - w.newest;
        if (ahead >= kReplayWindow)
            w.seen.reset();
        else
            w.seen <<= static_cast<std::size_t>(ahead);
        w.seen.set(0);
        w.newest = counter;
    } else {
        const std::uint64_t behind = w.newest - counter;
        if (behind >= kReplayWindow || w.seen.test(static_cast<std::size_t>(behind)))
            return false;
        w.seen.set(static_cast<std::size_t>(behind));
    }
    w.lastUse = ++uses_;
    return true;
}

void ReplayGuard::forgetOldest() {
    // Only senders with a good MAC get here, so the scan runs for the venue's own devices only.
    const auto oldest = std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
    });
    floor_ = std::max(floor_, oldest->second.newest);
    windows_.erase(oldest);
}

std::uint64_t randomSenderId() {
    initSodium();
    std::uint64_t sender = 0;
    randombytes_buf(&sender, sizeof sender);
    return sender;
}

std::uint64_t firstCounterOfRun() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(std::max<std::int64_t>(seconds.count(), 1)) << 32;
}

KeyedLink::KeyedLink(const VenueKey& key) : KeyedLink(key, randomSenderId(), firstCounterOfRun()) {}

KeyedLink::KeyedLink(const VenueKey& key, std::uint64_t sender, std::uint64_t firstCounter)
    : venueKey_(key), sender_(sender), counter_(firstCounter) {
    initSodium();
    deriveSenderKey(venueKey_, sender_, ownKey_);
}

KeyedLink::~KeyedLink() {
    sodium_memzero(venueKey_.data(), venueKey_.size());
    sodium_memzero(ownKey_.data(), ownKey_.size());
    sodium_memzero(scratch_.data(), scratch_.size());
    if (keys_)
        sodium_memzero(keys_->data(), sizeof *keys_);
}

std::vector<std::uint8_t> KeyedLink::seal(std::span<const std::uint8_t> plain) {
    return sealWith(ownKey_, sender_, counter_.fetch_add(1, std::memory_order_relaxed), plain);
}

KeyedLink::CachedKey& KeyedLink::slotOf(std::uint64_t sender) {
    if (!keys_)
        keys_ = std::make_unique<KeyCache>();
    // Fibonacci hashing: ids are random, but the multiply costs nothing and spreads any ids.
    return (*keys_)[static_cast<std::size_t>((sender * 0x9E3779B97F4A7C15ull) >> (64 - kKeyCacheBits))];
}

AuthError KeyedLink::open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain) {
    if (const AuthError shape = shapeOf(datagram); shape != AuthError::None)
        return shape;
    const std::uint64_t sender = getU64(datagram.data() + kSenderAt);
    CachedKey& slot = slotOf(sender);
    const bool cached = slot.used && slot.sender == sender;
    if (!cached)
        deriveSenderKey(venueKey_, sender, scratch_);
    if (!openWith(cached ? slot.key : scratch_, datagram, plain))
        return AuthError::BadMac;
    // Only a sender that proved the key takes a slot, so forged ids cannot push the venue's out.
    if (!cached)
        slot = CachedKey{sender, true, scratch_};
    if (!guard_.accept(sender, getU64(datagram.data() + kCounterAt)))
        return AuthError::Replayed;
    return AuthError::None;
}

} // namespace qelvo::wire
