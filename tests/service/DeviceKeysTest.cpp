// Keys per device on plain buffers: what each end opens, what one device's key cannot make, the
// derivation, and the device's key file.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using namespace qelvo::wire;
namespace fs = std::filesystem;

namespace {

// Venue keys and signing seeds are both 32 bytes.
template <class Bytes = VenueKey> Bytes filled(std::uint8_t byte) {
    Bytes bytes;
    bytes.fill(byte);
    return bytes;
}

const VenueKey kMaster = filled(0x21);
const SigningSeed kSeed = filled<SigningSeed>(0x42);

TerminalCfg terminal(const char* serial) {
    TerminalCfg c{};
    std::strcpy(c.Serial, serial);
    c.Id = 1000;
    c.CommPassword = 0x5EC2E7A1;
    std::strcpy(c.UserName, "name");
    return c;
}

std::vector<std::uint8_t> report(const char* serial) {
    return encode(TerminalReport{0, terminal(serial)});
}

DeviceEnd deviceNamed(const char* serial, const VenueKey& master = kMaster, std::uint64_t sender = 9) {
    return DeviceEnd(serial, deriveDeviceKey(master, serial), publicKeyOf(kSeed), sender, 1000);
}

} // namespace

TEST(DeviceKeys, EachEndOpensWhatIsMeantForItAndTheWireHidesThePayload) {
    ConsoleLink console(kMaster, kSeed, 77, 5000);
    DeviceEnd a = deviceNamed("HS-A");
    std::vector<std::uint8_t> plain;

    const std::vector<std::uint8_t> up = a.seal(report("HS-A"));
    EXPECT_EQ(up.size(), report("HS-A").size() + kSealedOverhead);
    EXPECT_EQ(up[4], kDeviceKeyedVersion);
    EXPECT_EQ(sealedFor(up), std::optional<std::string_view>("HS-A"));
    const std::uint8_t password[] = {0xA1, 0xE7, 0xC2, 0x5E};
    EXPECT_EQ(std::search(up.begin(), up.end(), std::begin(password), std::end(password)), up.end());
    ASSERT_EQ(console.open(up, plain), AuthError::None);
    EXPECT_EQ(plain, report("HS-A"));
    EXPECT_EQ(console.open(up, plain), AuthError::Replayed);

    // To one device: sealed for the addressee the payload names; to every device: signed, in clear.
    TerminalCfg write = terminal("HS-A");
    write.Channel = 99;
    const std::vector<std::uint8_t> down = console.seal(encode(TerminalWrite{write}));
    EXPECT_EQ(sealedFor(down), std::optional<std::string_view>("HS-A"));
    ASSERT_EQ(a.open(down, plain), AuthError::None);
    EXPECT_EQ(plain, encode(TerminalWrite{write}));
    const std::vector<std::uint8_t> all = console.seal(encode(TerminalDiscoveryAll{7}));
    EXPECT_TRUE(isSigned(all));
    EXPECT_EQ(all.size(), encode(TerminalDiscoveryAll{7}).size() + kSignedOverhead);
    ASSERT_EQ(a.open(all, plain), AuthError::None);
    EXPECT_EQ(plain, encode(TerminalDiscoveryAll{7}));
    EXPECT_EQ(a.open(all, plain), AuthError::Replayed);
    SignedCheck venue(console.publicKey());
    EXPECT_EQ(venue.open(console.seal(encode(BsDiscovery{})), plain), AuthError::None);

    // A block names no addressee: it goes only through sealFor.
    EXPECT_TRUE(console.seal(encode(PhoneBookBlock{})).empty());
    ASSERT_EQ(a.open(console.sealFor("HS-A", encode(PhoneBookBlock{2, {}})), plain), AuthError::None);
}

TEST(DeviceKeys, OneDevicesKeyMakesNothingAnyoneTakesAsAnotherOrAsTheConsole) {
    ConsoleLink console(kMaster, kSeed, 77, 5000);
    // The attacker has device A's key file: its key and the console's public key.
    const DeviceKey stolen = deriveDeviceKey(kMaster, "HS-A");
    DeviceEnd thief("HS-A", stolen, publicKeyOf(kSeed), 9, 1000);
    DeviceEnd b = deviceNamed("HS-B", kMaster, 10);

    // What the thief can make: its own key under any serial or payload; a signature with a key pair
    // of its own making.
    DeviceEnd posingAsB("HS-B", stolen, publicKeyOf(kSeed), 11, 1000);
    std::array<std::uint8_t, 32> pk;
    std::array<std::uint8_t, 64> sk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), stolen.data());
    const auto selfSigned = [&](std::vector<std::uint8_t> d) {
        crypto_sign_detached(d.data() + d.size() - kSignatureSize, nullptr, d.data(),
                             d.size() - kSignatureSize, sk.data());
        return d;
    };
    const std::vector<std::uint8_t> genuineAll = console.seal(encode(TerminalDiscoveryAll{1}));
    TerminalCfg toB = terminal("HS-B");
    toB.Channel = 99;

    std::vector<std::uint8_t> plain;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datagram;
    };
    // To the console, as device B.
    const Case asB[] = {
        {"B's serial in the header, A's key", posingAsB.seal(report("HS-B"))},
        {"A's header, B's report inside", thief.seal(report("HS-B"))},
        {"a request to B, sent back as B's", console.seal(encode(TerminalWrite{toB}))},
    };
    for (const Case& c : asB)
        EXPECT_EQ(console.open(c.datagram, plain), AuthError::BadMac) << c.what;
    // To device B, as the console.
    const Case toDeviceB[] = {
        {"a write for B under A's key", posingAsB.seal(encode(TerminalWrite{toB}))},
        {"a write for B, A's header", thief.seal(encode(TerminalWrite{toB}))},
        {"a write for B sealed as the console would, under A's key",
         sealAsConsole(stolen, 5, 1ull << 40, "HS-B", encode(TerminalWrite{toB}))},
        {"a write for B sealed as the console would for A",
         sealAsConsole(stolen, 5, 1ull << 40, "HS-A", encode(TerminalWrite{toB}))},
        {"a request for A, readdressed to B",
         [&] {
             auto d = console.seal(encode(TerminalWrite{terminal("HS-A")}));
             const Serial s = makeSerial("HS-B");
             std::memcpy(d.data() + kKeyedHeaderSize, s.data(), s.size());
             return d;
         }()},
        {"B's own report, reflected", b.seal(report("HS-B"))},
    };
    for (const Case& c : toDeviceB)
        EXPECT_EQ(b.open(c.datagram, plain), AuthError::BadMac) << c.what;
    // To every device, as the console.
    std::vector<std::uint8_t> changed = genuineAll;
    changed[kKeyedHeaderSize] ^= 0x01; // the discovery's seq
    std::vector<std::uint8_t> sealedAll =
        sealAsConsole(stolen, 5, 1ull << 40, "HS-A", encode(TerminalDiscoveryAll{2}));
    const Case toAll[] = {
        {"signed by a key pair of A's making", selfSigned(genuineAll)},
        {"the console's signature on a changed request", changed},
        {"a request to all sealed with A's key", sealedAll},
        {"a version-3 discovery under the master", seal(kMaster, 1, 1ull << 40, encode(BsDiscovery{}))},
        {"a version-1 discovery", encode(BsDiscovery{})},
    };
    for (const Case& c : toAll) {
        EXPECT_NE(b.open(c.datagram, plain), AuthError::None) << c.what;
        SignedCheck venue(console.publicKey());
        EXPECT_NE(venue.open(c.datagram, plain), AuthError::None) << c.what;
    }
    // And what it does make is taken as its own, and only that.
    EXPECT_EQ(console.open(thief.seal(report("HS-A")), plain), AuthError::None);
}

// The keys a link derived outlive it for the links after it, of the same master only, and a
// forgery leaves nothing behind that a later link would take.
TEST(DeviceKeys, KeysKeptFromOneLinkServeTheNextOfTheSameMasterOnly) {
    const VenueKey otherMaster = filled(0x33);
    DeviceEnd a = deviceNamed("HS-C", kMaster, 41);
    DeviceEnd forger("HS-D", deriveDeviceKey(otherMaster, "HS-D"), publicKeyOf(kSeed), 42, 1000);
    DeviceEnd d = deviceNamed("HS-D", kMaster, 42);
    std::vector<std::uint8_t> plain;
    {
        ConsoleLink first(kMaster, kSeed, 77, 5000);
        ASSERT_EQ(first.open(a.seal(report("HS-C")), plain), AuthError::None);
        EXPECT_EQ(first.open(forger.seal(report("HS-D")), plain), AuthError::BadMac);
    }
    ConsoleLink again(kMaster, kSeed, 78, 5000);
    EXPECT_EQ(again.open(a.seal(report("HS-C")), plain), AuthError::None);
    EXPECT_EQ(again.open(d.seal(report("HS-D")), plain), AuthError::None) << "the forgery left no key behind";
    EXPECT_EQ(again.open(forger.seal(report("HS-D")), plain), AuthError::BadMac);
    // Another master's link, the same serial and sender: the kept keys are not its.
    ConsoleLink elsewhere(otherMaster, kSeed, 79, 5000);
    EXPECT_EQ(elsewhere.open(a.seal(report("HS-C")), plain), AuthError::BadMac);
    EXPECT_EQ(elsewhere.open(forger.seal(report("HS-D")), plain), AuthError::None);
}

TEST(DeviceKeys, EachSerialHasAKeyOfItsOwnUnderEachMaster) {
    std::set<DeviceKey> keys;
    // Serials that share their first eight bytes, differ only in the last, or are prefixes.
    for (const char* serial : {"SIMHS00001", "SIMHS00002", "SIMHS0000", "SIMHS000010", "A",
                               "AAAAAAAAAAAAAAAAAAAAAAAAAA1", "AAAAAAAAAAAAAAAAAAAAAAAAAA2"})
        EXPECT_TRUE(keys.insert(deriveDeviceKey(kMaster, serial)).second) << serial;
    EXPECT_EQ(deriveDeviceKey(kMaster, "SIMHS00001"), deriveDeviceKey(kMaster, "SIMHS00001"));
    EXPECT_NE(deriveDeviceKey(kMaster, "SIMHS00001"), deriveDeviceKey(filled(0x22), "SIMHS00001"));
}

TEST(DeviceKeys, TheExportedFileHoldsTheDevicesKeyAndTheConsolesPublicKeyPrivately) {
    const fs::path dir = fs::temp_directory_path() / ("qelvo-devkey-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string path = (dir / "HS-A.key").string();
    std::string error;
    ASSERT_TRUE(writeDeviceKeyFile(path, kMaster, publicKeyOf(kSeed), "HS-A", &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kDeviceKeyFileSize));

    DeviceKey key;
    ConsolePublicKey console;
    KeyFileResult why;
    ASSERT_TRUE(readDeviceKeyFile(path, key, console, why)) << why.reason;
    EXPECT_EQ(key, deriveDeviceKey(kMaster, "HS-A"));
    EXPECT_EQ(console, publicKeyOf(kSeed));
    // Nothing in it is the master or the signing key.
    std::vector<char> bytes(kDeviceKeyFileSize);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    for (const auto& secret :
         {std::vector<char>(kMaster.begin(), kMaster.end()), std::vector<char>(kSeed.begin(), kSeed.end())})
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end());
    EXPECT_FALSE(writeDeviceKeyFile(path, kMaster, publicKeyOf(kSeed), "HS-A", &error)); // never overwritten

    const std::string sign = (dir / "console.sign").string();
    ASSERT_TRUE(writeNewSigningKeyFile(sign, &error)) << error;
    SigningSeed seed;
    ConsolePublicKey pub;
    ASSERT_TRUE(readSigningKeyFile(sign, seed, why)) << why.reason;
    ASSERT_TRUE(readConsolePublicKeyFile(sign + ".pub", pub, why)) << why.reason;
    EXPECT_EQ(pub, publicKeyOf(seed));
    ::chmod(sign.c_str(), 0644);
    EXPECT_FALSE(readSigningKeyFile(sign, seed, why));
    EXPECT_EQ(why.error, KeyFileError::OpenToOthers);
    fs::remove_all(dir);
}
