/*
 * Wraps plain datagrams in a keyed form carrying a sender ID, a counter and an HMAC tag, and turns
 * received ones back into the plain form. sealWith and unsealWith do the byte work both for the
 * free functions, which absorb the key anew on each call, and for KeyedLink, which keeps the
 * absorbed state. KeyedLink::open checks the tag first and only then asks ReplayGuard about the
 * counter, so a datagram with a wrong tag cannot move a sender's window. Each seal on a link needs
 * a fresh counter, because the receiver's guard refuses a number it has already seen.
 */
#include "KeyedLink.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qelvo::wire {

namespace {

// The tag is the front part of the HMAC output, so it cannot be longer than that output.
static_assert(crypto_auth_BYTES >= kTagSize && crypto_auth_KEYBYTES == kVenueKeySize);

constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kSenderAt = kHeaderSize;
constexpr std::size_t kCounterAt = kHeaderSize + kSenderIdSize;

// Least significant byte first whatever the processor's own order, so both ends agree: 0x0102
// becomes 02 01 00 00 00 00 00 00.
void putU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t getU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

using Keyed = crypto_auth_hmacsha512256_state;

Keyed keyedState(const VenueKey& key) {
    Keyed state;
    crypto_auth_hmacsha512256_init(&state, key.data(), key.size());
    return state;
}

// HMAC-SHA-512-256, the same as crypto_auth(), from a state that has absorbed the key.
void mac(const Keyed& keyed, std::span<const std::uint8_t> covered, std::uint8_t (&out)[crypto_auth_BYTES]) {
    // Finishing an HMAC uses up its state, so the work is done on a copy and the caller's keyed
    // state serves the next datagram too.
    Keyed state = keyed;
    crypto_auth_hmacsha512256_update(&state, covered.data(), covered.size());
    crypto_auth_hmacsha512256_final(&state, out);
    sodium_memzero(&state, sizeof state);
}

void initSodium() {
    // sodium_init returns 1 when it has already run, so repeated calls are fine and only a
    // negative result is a failure.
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

std::vector<std::uint8_t> sealWith(const Keyed& keyed, std::uint64_t sender, std::uint64_t counter,
                                   std::span<const std::uint8_t> plain) {
    // A plain text shorter than a header is copied as far as it goes; the rest of the header stays
    // zero.
    const std::size_t header = std::min(plain.size(), kHeaderSize);
    std::vector<std::uint8_t> out(kKeyedHeaderSize + (plain.size() - header) + kTagSize);
    std::copy_n(plain.begin(), header, out.begin());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kMagic >> (8 * i));
    out[kVersionAt] = kKeyedVersion;
    putU64(out.data() + kSenderAt, sender);
    putU64(out.data() + kCounterAt, counter);
    std::copy(plain.begin() + static_cast<std::ptrdiff_t>(header), plain.end(),
              out.begin() + static_cast<std::ptrdiff_t>(kKeyedHeaderSize));
    std::uint8_t tag[crypto_auth_BYTES];
    // The tag covers everything before it, including version, sender and counter, so none of these
    // can be changed without the tag failing.
    const std::size_t covered = out.size() - kTagSize;
    mac(keyed, std::span(out.data(), covered), tag);
    std::copy_n(tag, kTagSize, out.begin() + static_cast<std::ptrdiff_t>(covered));
    return out;
}

Unsealed unsealWith(const Keyed& keyed, std::span<const std::uint8_t> datagram,
                    std::vector<std::uint8_t>& plain) {
    Unsealed result;
    // Must come before the length test: a short unkeyed datagram would otherwise be reported as a
    // bad MAC. On each error return plain is left as it was.
    if (datagram.size() >= kHeaderSize && getU32(datagram.data()) == kMagic &&
        datagram[kVersionAt] == kVersion) {
        result.error = AuthError::Unkeyed;
        return result;
    }
    if (datagram.size() < kKeyedHeaderSize + kTagSize || getU32(datagram.data()) != kMagic ||
        datagram[kVersionAt] != kKeyedVersion) {
        result.error = AuthError::BadMac;
        return result;
    }
    const std::size_t covered = datagram.size() - kTagSize;
    std::uint8_t tag[crypto_auth_BYTES];
    mac(keyed, datagram.first(covered), tag);
    // Constant time, so that the tag cannot be guessed byte by byte from the receiver's timing.
    if (sodium_memcmp(tag, datagram.data() + covered, kTagSize) != 0) {
        result.error = AuthError::BadMac;
        return result;
    }
    // Sender and counter are read only once the tag has matched.
    result.sender = getU64(datagram.data() + kSenderAt);
    result.counter = getU64(datagram.data() + kCounterAt);
    // Rebuilds the plain form: the first kHeaderSize bytes with the version set back, then the
    // body without sender, counter and tag.
    plain.assign(datagram.begin(), datagram.begin() + kHeaderSize);
    plain[kVersionAt] = kVersion;
    plain.insert(plain.end(), datagram.begin() + kKeyedHeaderSize,
                 datagram.begin() + static_cast<std::ptrdiff_t>(covered));
    return result;
}

} // namespace

std::vector<std::uint8_t> seal(const VenueKey& key, std::uint64_t sender, std::uint64_t counter,
                               std::span<const std::uint8_t> plain) {
    initSodium();
    Keyed keyed = keyedState(key);
    std::vector<std::uint8_t> out = sealWith(keyed, sender, counter, plain);
    sodium_memzero(&keyed, sizeof keyed);
    return out;
}

Unsealed unseal(const VenueKey& key, std::span<const std::uint8_t> datagram,
                std::vector<std::uint8_t>& plain) {
    initSodium();
    Keyed keyed = keyedState(key);
    const Unsealed result = unsealWith(keyed, datagram, plain);
    sodium_memzero(&keyed, sizeof keyed);
    return result;
}

// At least one sender, because accept makes room before it inserts and forgetOldest needs an entry
// to remove.
ReplayGuard::ReplayGuard(std::size_t maxSenders) : maxSenders_(std::max<std::size_t>(maxSenders, 1)) {}

// Bit n of seen stands for the counter newest - n. With newest 10, counter 13 shifts the bits by
// 3, so 10 moves to bit 3 and 13 takes bit 0. A late 11 is then 2 behind and accepted once; a
// second 11 finds bit 2 set and is refused.
bool ReplayGuard::accept(std::uint64_t sender, std::uint64_t counter) {
    auto it = windows_.find(sender);
    if (it == windows_.end()) {
        // A sender without a window may be one that was forgotten, so its counter must lie above
        // every counter the forgotten windows had reached.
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
    // Raised before the erase; without it, old datagrams of the forgotten sender would pass as
    // those of a new one.
    floor_ = std::max(floor_, oldest->second.newest);
    windows_.erase(oldest);
}

KeyedLink::KeyedLink(const VenueKey& key) : sender_(0), counter_(0) {
    initSodium();
    keyed_ = std::make_unique<Keyed>(keyedState(key));
    randombytes_buf(&sender_, sizeof sender_);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The start time in seconds fills the upper 32 bits, so a link started one second later begins
    // 4294967296 higher, normally above all that an earlier run sent. The minimum of 1 keeps the
    // counter from starting at zero when the clock stands at or before the epoch.
    counter_ = static_cast<std::uint64_t>(std::max<std::int64_t>(seconds.count(), 1)) << 32;
}

KeyedLink::KeyedLink(const VenueKey& key, std::uint64_t sender, std::uint64_t firstCounter)
    : sender_(sender), counter_(firstCounter) {
    initSodium();
    keyed_ = std::make_unique<Keyed>(keyedState(key));
}

KeyedLink::~KeyedLink() {
    sodium_memzero(keyed_.get(), sizeof *keyed_);
}

std::vector<std::uint8_t> KeyedLink::seal(std::span<const std::uint8_t> plain) {
    // The atomic step gives concurrent callers different counters; nothing else is ordered by it,
    // so relaxed is enough.
    return sealWith(*keyed_, sender_, counter_.fetch_add(1, std::memory_order_relaxed), plain);
}

AuthError KeyedLink::open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain) {
    const Unsealed u = unsealWith(*keyed_, datagram, plain);
    if (u.error != AuthError::None)
        return u.error;
    // By now plain is already filled, so callers must go by the returned error and not by whether
    // plain holds data.
    if (!guard_.accept(u.sender, u.counter))
        return AuthError::Replayed;
    return AuthError::None;
}

} // namespace qelvo::wire
