#include "device/service/wire/DeviceLink.h"

#include "device/service/wire/KeyedCipher.h"
#include "device/service/wire/LittleEndian.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace qelvo::wire {

namespace {

static_assert(crypto_kdf_KEYBYTES == sizeof(DeviceKey) && crypto_kdf_BYTES_MAX >= sizeof(DeviceKey));
static_assert(crypto_sign_BYTES == kSignatureSize && crypto_sign_SEEDBYTES == sizeof(SigningSeed) &&
              crypto_sign_PUBLICKEYBYTES == sizeof(ConsolePublicKey) && crypto_sign_SECRETKEYBYTES == 64);
static_assert(crypto_shorthash_KEYBYTES == 16);

constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kTypeAt = 5;
constexpr std::size_t kSenderAt = kHeaderSize;
constexpr std::size_t kCounterAt = kHeaderSize + kSenderIdSize;
constexpr std::size_t kSerialAt = kKeyedHeaderSize;
// Reports travel under the device's key for the device's run, requests under the device's key for
// the console's run: a datagram of one direction never opens as the other's.
constexpr char kUpContext[crypto_kdf_CONTEXTBYTES + 1] = "QLVOup_4";
constexpr char kDownContext[crypto_kdf_CONTEXTBYTES + 1] = "QLVOdn_4";

void initSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

template <std::size_t N> void wipe(std::array<std::uint8_t, N>& bytes) {
    sodium_memzero(bytes.data(), bytes.size());
}

// A full cache starts again: the venue's devices come back at the cost of one derivation each.
template <class Map> void forgetKeys(Map& keys) {
    for (auto& entry : keys)
        wipe(entry.second);
    keys.clear();
}

DeviceKey runKey(const DeviceKey& deviceKey, std::uint64_t sender, const char* context) {
    DeviceKey out;
    crypto_kdf_derive_from_key(out.data(), out.size(), sender, context, deviceKey.data());
    return out;
}

// The serial's text as a receiver compares it: up to its NUL, which must lie inside the field.
std::optional<std::string_view> fieldText(const std::uint8_t* field) {
    const void* nul = std::memchr(field, '\0', HW_SERIAL_SIZE);
    if (!nul || nul == field)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(field),
                            static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field));
}

// Where a message's payload names its device (the reporter or the addressee); none for a block.
std::optional<std::size_t> serialInPayload(std::uint8_t type) {
    switch (static_cast<MessageType>(type)) {
    case MessageType::BsReport:
    case MessageType::BsWrite:
        return 0;
    case MessageType::TerminalDiscoveryOne:
        return 2;
    case MessageType::TerminalReport:
        return 6; // seq, then TerminalCfg's Reserved0
    case MessageType::TerminalWrite:
        return 4;
    default:
        return std::nullopt;
    }
}

bool reportType(std::uint8_t type) {
    return type == static_cast<std::uint8_t>(MessageType::BsReport) ||
           type == static_cast<std::uint8_t>(MessageType::TerminalReport);
}

bool requestToOne(std::uint8_t type) {
    return type == static_cast<std::uint8_t>(MessageType::BsWrite) ||
           type == static_cast<std::uint8_t>(MessageType::TerminalDiscoveryOne) ||
           type == static_cast<std::uint8_t>(MessageType::TerminalWrite) ||
           type == static_cast<std::uint8_t>(MessageType::PhoneBookBlock);
}

// The payload names the same device as the header; a block names none and passes.
bool payloadNames(std::span<const std::uint8_t> plain, std::string_view serial) {
    const auto at = serialInPayload(plain[kTypeAt]);
    if (!at)
        return true;
    if (plain.size() < kHeaderSize + *at + HW_SERIAL_SIZE)
        return false;
    const auto named = fieldText(plain.data() + kHeaderSize + *at);
    return named && *named == serial;
}

bool plausible(std::span<const std::uint8_t> datagram, std::size_t minimum) {
    return datagram.size() >= minimum && le::getU32(datagram.data()) == kMagic &&
           datagram[kVersionAt] == kDeviceKeyedVersion;
}

// Unkeyed for version 1, BadMac for anything else that is not this version.
AuthError shapeOf(std::span<const std::uint8_t> datagram) {
    if (datagram.size() >= kHeaderSize && le::getU32(datagram.data()) == kMagic &&
        datagram[kVersionAt] == kVersion)
        return AuthError::Unkeyed;
    return plausible(datagram, kKeyedHeaderSize) ? AuthError::None : AuthError::BadMac;
}

std::vector<std::uint8_t> sealedForm(const DeviceKey& key, std::uint64_t sender, std::uint64_t counter,
                                     std::string_view serial, std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(kSealedHeaderSize);
    std::copy_n(plain.begin(), std::min(plain.size(), kHeaderSize), out.begin());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kMagic >> (8 * i));
    out[kVersionAt] = kDeviceKeyedVersion;
    le::putU64(out.data() + kSenderAt, sender);
    le::putU64(out.data() + kCounterAt, counter);
    const Serial field = makeSerial(serial);
    std::memcpy(out.data() + kSerialAt, field.data(), field.size());
    cipher::sealAfter(key.data(), kSealedHeaderSize, plain, out);
    return out;
}

bool openSealed(const DeviceKey& key, std::span<const std::uint8_t> datagram,
                std::vector<std::uint8_t>& plain) {
    return cipher::openAfter(key.data(), kSealedHeaderSize, datagram, plain);
}

// The sealed form under the run key of sender for this direction.
std::vector<std::uint8_t> sealUnder(const DeviceKey& key, const char* context, std::uint64_t sender,
                                    std::uint64_t counter, std::string_view serial,
                                    std::span<const std::uint8_t> plain) {
    initSodium();
    DeviceKey run = runKey(key, sender, context);
    std::vector<std::uint8_t> out = sealedForm(run, sender, counter, serial, plain);
    wipe(run);
    return out;
}

// The signature is checked before anything is taken from the datagram.
bool openSigned(const ConsolePublicKey& console, std::span<const std::uint8_t> datagram,
                std::vector<std::uint8_t>& plain) {
    const std::size_t signedBytes = datagram.size() - kSignatureSize;
    if (crypto_sign_verify_detached(datagram.data() + signedBytes, datagram.data(), signedBytes,
                                    console.data()) != 0)
        return false;
    plain.assign(datagram.begin(), datagram.begin() + kHeaderSize);
    plain.insert(plain.end(), datagram.begin() + kKeyedHeaderSize, datagram.begin() + signedBytes);
    plain[kVersionAt] = kVersion;
    return true;
}

} // namespace

std::vector<std::uint8_t> sealAsDevice(const DeviceKey& key, std::uint64_t sender, std::uint64_t counter,
                                       std::string_view serial, std::span<const std::uint8_t> plain) {
    return sealUnder(key, kUpContext, sender, counter, serial, plain);
}

std::vector<std::uint8_t> sealAsConsole(const DeviceKey& key, std::uint64_t sender, std::uint64_t counter,
                                        std::string_view serial, std::span<const std::uint8_t> plain) {
    return sealUnder(key, kDownContext, sender, counter, serial, plain);
}

namespace {

// The root of every device key, apart from anything else derived from the master.
DeviceKey deviceRoot(const VenueKey& master) {
    DeviceKey root;
    crypto_kdf_derive_from_key(root.data(), root.size(), 0, "QLVOdevs", master.data());
    return root;
}

// crypto_kdf takes a 64-bit subkey id and an 8-byte context, a serial is up to 27 bytes: the
// serial, zero-filled to 32 bytes, goes in 16 bytes a step (8 as the id, 8 as the context), each
// step keyed by the one before it. A serial holds no NUL, so two serials never give the same bytes.
DeviceKey deviceKeyFrom(const DeviceKey& root, std::string_view serial) {
    std::array<std::uint8_t, 32> block{};
    std::memcpy(block.data(), serial.data(), std::min(serial.size(), std::size_t{HW_SERIAL_SIZE - 1}));
    DeviceKey key = root;
    for (std::size_t step = 0; step < 2; ++step) {
        char context[crypto_kdf_CONTEXTBYTES];
        std::memcpy(context, block.data() + 16 * step + 8, sizeof context);
        DeviceKey next;
        crypto_kdf_derive_from_key(next.data(), next.size(), le::getU64(block.data() + 16 * step), context,
                                   key.data());
        key = next;
        wipe(next);
    }
    return key;
}

// The keys derived for a venue's devices, kept for the process rather than for one link: a service
// started again (new settings, a restarted library) hears the same devices in the same runs, and
// would otherwise pay two or three BLAKE2b for each of them again. Entries are filed under the
// root's fingerprint, so that links of two masters in one process never take each other's keys,
// and only keys that opened a report or sealed one of the console's own requests are kept, so a
// forger cannot fill it.
class KeyStore {
public:
    // Never destroyed: a service's threads may still open reports while the process's statics end.
    // Its keys are wiped at exit instead, and none are kept after that.
    static KeyStore& instance() {
        static KeyStore* const store = [] {
            auto* made = new KeyStore;
            std::atexit([] { instance().close(); });
            return made;
        }();
        return *store;
    }
    void close() {
        std::lock_guard lock(mutex_);
        forget();
        closed_ = true;
    }

    enum class Found { Nothing, Device, Run };
    /** The run key of serial's run sender, or else the device's key, whichever is kept. */
    Found find(std::uint64_t root, std::string_view serial, std::uint64_t sender, DeviceKey& run,
               DeviceKey& device) {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(idOf(root, serial));
        if (it == devices_.end())
            return Found::Nothing;
        if (it->second.hasRun && it->second.sender == sender) {
            run = it->second.run;
            return Found::Run;
        }
        device = it->second.device;
        return Found::Device;
    }
    /** Keeps the device's key, and the key of its run sender when run is given (its latest run). */
    void keep(std::uint64_t root, std::string_view serial, const DeviceKey& device, std::uint64_t sender = 0,
              const DeviceKey* run = nullptr) {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        const Id id = idOf(root, serial);
        if (devices_.size() >= kMaxSenders && !devices_.contains(id))
            forget();
        Entry& entry = devices_[id];
        entry.device = device;
        if (run) {
            entry.hasRun = true;
            entry.sender = sender;
            entry.run = *run;
        }
    }

private:
    // The root's fingerprint and the serial's field.
    using Id = std::array<std::uint8_t, 8 + HW_SERIAL_SIZE>;
    struct IdHash {
        std::size_t operator()(const Id& id) const {
            return std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
        }
    };
    struct Entry {
        DeviceKey device{};
        bool hasRun = false;
        std::uint64_t sender = 0;
        DeviceKey run{};
    };

    static Id idOf(std::uint64_t root, std::string_view serial) {
        Id id{};
        le::putU64(id.data(), root);
        std::memcpy(id.data() + 8, serial.data(), std::min(serial.size(), std::size_t{HW_SERIAL_SIZE - 1}));
        return id;
    }
    void forget() {
        for (auto& [id, entry] : devices_) {
            wipe(entry.device);
            wipe(entry.run);
        }
        devices_.clear();
    }

    std::mutex mutex_;
    std::unordered_map<Id, Entry, IdHash> devices_;
    bool closed_ = false;
};

// Tells the stores' entries of two masters apart without keeping the root itself in any id.
std::uint64_t fingerprintOf(const DeviceKey& root) {
    std::uint64_t out = 0;
    crypto_generichash(reinterpret_cast<unsigned char*>(&out), sizeof out, root.data(), root.size(), nullptr,
                       0);
    return out;
}

} // namespace

DeviceKey deriveDeviceKey(const VenueKey& master, std::string_view serial) {
    initSodium();
    DeviceKey root = deviceRoot(master);
    const DeviceKey key = deviceKeyFrom(root, serial);
    wipe(root);
    return key;
}

ConsolePublicKey publicKeyOf(const SigningSeed& seed) {
    initSodium();
    ConsolePublicKey pk;
    std::array<std::uint8_t, 64> sk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    wipe(sk);
    return pk;
}

SigningSeed randomSigningSeed() {
    initSodium();
    SigningSeed seed;
    randombytes_buf(seed.data(), seed.size());
    return seed;
}

bool toEveryDevice(MessageType type) {
    return type == MessageType::BsDiscovery || type == MessageType::TerminalDiscoveryAll;
}

std::optional<std::string_view> sealedFor(std::span<const std::uint8_t> datagram) {
    if (!plausible(datagram, kSealedHeaderSize + kTagSize) ||
        toEveryDevice(static_cast<MessageType>(datagram[kTypeAt])))
        return std::nullopt;
    return fieldText(datagram.data() + kSerialAt);
}

bool isSigned(std::span<const std::uint8_t> datagram) {
    return plausible(datagram, kKeyedHeaderSize + kSignatureSize) &&
           toEveryDevice(static_cast<MessageType>(datagram[kTypeAt]));
}

ConsoleLink::ConsoleLink(const VenueKey& master, const SigningSeed& seed)
    : ConsoleLink(master, seed, randomSenderId(), firstCounterOfRun()) {}

ConsoleLink::ConsoleLink(const VenueKey& master, const SigningSeed& seed, std::uint64_t sender,
                         std::uint64_t firstCounter)
    : sender_(sender), counter_(firstCounter) {
    initSodium();
    root_ = deviceRoot(master);
    rootId_ = fingerprintOf(root_);
    keys_.reserve(kMaxSenders);
    crypto_sign_seed_keypair(publicKey_.data(), secretKey_.data(), seed.data());
    randombytes_buf(windowKey_.data(), windowKey_.size());
}

ConsoleLink::~ConsoleLink() {
    wipe(root_);
    wipe(secretKey_);
    forgetKeys(keys_);
}

std::vector<std::uint8_t> ConsoleLink::seal(std::span<const std::uint8_t> plain) {
    if (plain.size() < kHeaderSize)
        return {};
    if (toEveryDevice(static_cast<MessageType>(plain[kTypeAt]))) {
        const std::size_t payload = plain.size() - kHeaderSize;
        std::vector<std::uint8_t> out(kKeyedHeaderSize + payload + kSignatureSize);
        std::copy_n(plain.begin(), kHeaderSize, out.begin());
        // The magic is this version's whatever the plain form held, as in the sealed form.
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kMagic >> (8 * i));
        out[kVersionAt] = kDeviceKeyedVersion;
        le::putU64(out.data() + kSenderAt, sender_);
        le::putU64(out.data() + kCounterAt, nextCounter());
        std::copy(plain.begin() + kHeaderSize, plain.end(), out.begin() + kKeyedHeaderSize);
        crypto_sign_detached(out.data() + kKeyedHeaderSize + payload, nullptr, out.data(),
                             kKeyedHeaderSize + payload, secretKey_.data());
        return out;
    }
    const auto at = serialInPayload(plain[kTypeAt]);
    if (!at || plain.size() < kHeaderSize + *at + HW_SERIAL_SIZE)
        return {};
    const auto serial = fieldText(plain.data() + kHeaderSize + *at);
    return serial ? sealFor(*serial, plain) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ConsoleLink::sealFor(std::string_view serial, std::span<const std::uint8_t> plain) {
    DeviceKey device = deviceKeyOf(serial);
    std::vector<std::uint8_t> out = sealAsConsole(device, sender_, nextCounter(), serial, plain);
    wipe(device);
    return out;
}

std::uint64_t ConsoleLink::windowOf(const std::uint8_t* serialField, std::uint64_t sender) const {
    std::array<std::uint8_t, HW_SERIAL_SIZE + 8> id;
    std::memcpy(id.data(), serialField, HW_SERIAL_SIZE);
    le::putU64(id.data() + HW_SERIAL_SIZE, sender);
    std::uint64_t out = 0;
    crypto_shorthash(reinterpret_cast<unsigned char*>(&out), id.data(), id.size(), windowKey_.data());
    return out;
}

DeviceKey ConsoleLink::deviceKeyOf(std::string_view serial) const {
    DeviceKey key, run;
    if (KeyStore::instance().find(rootId_, serial, 0, run, key) == KeyStore::Found::Device) {
        wipe(run);
        return key;
    }
    // The console's own sends name only devices it knows: kept without a report's proof.
    key = deviceKeyFrom(root_, serial);
    KeyStore::instance().keep(rootId_, serial, key);
    return key;
}

AuthError ConsoleLink::open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain) {
    if (const AuthError shape = shapeOf(datagram); shape != AuthError::None)
        return shape;
    // The console takes reports only, each sealed under the key of the device it names.
    if (datagram.size() < kSealedHeaderSize + kTagSize || !reportType(datagram[kTypeAt]))
        return AuthError::BadMac;
    const std::uint8_t* field = datagram.data() + kSerialAt;
    const auto serial = fieldText(field);
    if (!serial)
        return AuthError::BadMac;
    const std::uint64_t sender = le::getU64(datagram.data() + kSenderAt);
    // The id is keyed with a secret of this run: no sender can choose one that lands on another's
    // key or window. Were two ever to meet, the wrong key would only fail the tag.
    const std::uint64_t window = windowOf(field, sender);
    const auto known = keys_.find(window);
    KeyStore& store = KeyStore::instance();
    DeviceKey fresh{}, device{};
    bool derivedRun = false;
    if (known == keys_.end()) {
        const KeyStore::Found found = store.find(rootId_, *serial, sender, fresh, device);
        if (found == KeyStore::Found::Nothing)
            device = deviceKeyFrom(root_, *serial);
        if (found != KeyStore::Found::Run) {
            fresh = runKey(device, sender, kUpContext);
            derivedRun = true;
        }
    }
    const bool opened = openSealed(known != keys_.end() ? known->second : fresh, datagram, plain);
    // A report sealed under one device's key that speaks for another is that device's forgery.
    const bool own = opened && payloadNames(plain, *serial);
    if (own && known == keys_.end()) {
        // Only a sender that proved the key is kept, so forged ids cannot crowd the venue's out.
        if (keys_.size() >= kMaxSenders)
            forgetKeys(keys_);
        keys_.emplace(window, fresh);
        if (derivedRun)
            store.keep(rootId_, *serial, device, sender, &fresh);
    }
    wipe(fresh);
    wipe(device);
    if (!own) {
        plain.clear();
        return AuthError::BadMac;
    }
    if (!guard_.accept(window, le::getU64(datagram.data() + kCounterAt)))
        return AuthError::Replayed;
    return AuthError::None;
}

DeviceEnd::DeviceEnd(std::string_view serial, const DeviceKey& key, const ConsolePublicKey& console)
    : DeviceEnd(serial, key, console, randomSenderId(), firstCounterOfRun()) {}

DeviceEnd::DeviceEnd(std::string_view serial, const DeviceKey& key, const ConsolePublicKey& console,
                     std::uint64_t sender, std::uint64_t firstCounter)
    : serial_(serial), key_(key), ownKey_(runKey(key, sender, kUpContext)), console_(console),
      sender_(sender), counter_(firstCounter) {
    initSodium();
}

DeviceEnd::~DeviceEnd() {
    wipe(key_);
    wipe(ownKey_);
}

std::vector<std::uint8_t> DeviceEnd::seal(std::span<const std::uint8_t> plain) {
    return sealedForm(ownKey_, sender_, counter_.fetch_add(1, std::memory_order_relaxed), serial_, plain);
}

AuthError DeviceEnd::open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain) {
    if (const AuthError shape = shapeOf(datagram); shape != AuthError::None)
        return shape;
    const std::uint64_t sender = le::getU64(datagram.data() + kSenderAt);
    if (isSigned(datagram)) {
        if (!openSigned(console_, datagram, plain))
            return AuthError::BadMac;
    } else {
        const auto serial = sealedFor(datagram);
        if (!serial || *serial != serial_ || !requestToOne(datagram[kTypeAt]))
            return AuthError::BadMac;
        DeviceKey key = runKey(key_, sender, kDownContext);
        const bool opened = openSealed(key, datagram, plain);
        wipe(key);
        if (!opened || !payloadNames(plain, serial_)) {
            plain.clear();
            return AuthError::BadMac;
        }
    }
    if (!guard_.accept(sender, le::getU64(datagram.data() + kCounterAt)))
        return AuthError::Replayed;
    return AuthError::None;
}

SignedCheck::SignedCheck(const ConsolePublicKey& console) : console_(console) {
    initSodium();
}

AuthError SignedCheck::open(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& plain) {
    if (const AuthError shape = shapeOf(datagram); shape != AuthError::None)
        return shape;
    if (!isSigned(datagram) || !openSigned(console_, datagram, plain))
        return AuthError::BadMac;
    if (!guard_.accept(le::getU64(datagram.data() + kSenderAt), le::getU64(datagram.data() + kCounterAt)))
        return AuthError::Replayed;
    return AuthError::None;
}

bool readSigningKeyFile(const std::string& path, SigningSeed& seed, KeyFileResult& result) {
    return readKeyFile(path, seed, result);
}

bool readConsolePublicKeyFile(const std::string& path, ConsolePublicKey& key, KeyFileResult& result) {
    return readKeyFile(path, key, result);
}

bool writeNewSigningKeyFile(const std::string& path, std::string* error) {
    SigningSeed seed;
    try {
        seed = randomSigningSeed();
    } catch (const std::exception&) {
        if (error)
            *error = "the random source could not be set up";
        return false;
    }
    const ConsolePublicKey pk = publicKeyOf(seed);
    bool written = writeNewKeyFile(path, seed, error);
    wipe(seed);
    if (written && !writeNewKeyFile(path + ".pub", pk, error)) {
        ::unlink(path.c_str());
        written = false;
    }
    return written;
}

bool writeDeviceKeyFile(const std::string& path, const VenueKey& master, const ConsolePublicKey& console,
                        std::string_view serial, std::string* error) {
    std::array<std::uint8_t, kDeviceKeyFileSize> file;
    DeviceKey key = deriveDeviceKey(master, serial);
    std::copy(key.begin(), key.end(), file.begin());
    std::copy(console.begin(), console.end(), file.begin() + key.size());
    const bool written = writeNewKeyFile(path, file, error);
    wipe(file);
    wipe(key);
    return written;
}

bool readDeviceKeyFile(const std::string& path, DeviceKey& key, ConsolePublicKey& console,
                       KeyFileResult& result) {
    std::array<std::uint8_t, kDeviceKeyFileSize> file;
    if (!readKeyFile(path, file, result))
        return false;
    std::copy_n(file.begin(), key.size(), key.begin());
    std::copy(file.begin() + key.size(), file.end(), console.begin());
    wipe(file);
    return true;
}

} // namespace qelvo::wire
