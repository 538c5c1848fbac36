// The venue key: the keyed layer's seal and check, its replay window, and the key file's rules.

#include "device/service/wire/VenueKey.h"
#include "device/service/Library.h"
#include "device/service/Settings.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace qelvo::wire;
namespace fs = std::filesystem;

namespace {

VenueKey keyOf(std::uint8_t fill) {
    VenueKey k;
    k.fill(fill);
    return k;
}

TerminalCfg terminal() {
    TerminalCfg c{};
    std::strcpy(c.Serial, "HS-1");
    c.Id = 1000;
    std::strcpy(c.UserName, "name");
    return c;
}

const VenueKey kKey = keyOf(7);
// A whole datagram in the unkeyed form: an 8-byte header, then the payload. The tests below index
// into it by these offsets.
const std::vector<std::uint8_t> kPlain = encode(TerminalReport{3, terminal()});

// The sender and key have defaults so that a case changes just what it is about. The same
// arguments give the same bytes, which is what lets a test send an exact repeat.
std::vector<std::uint8_t> sealed(std::uint64_t counter, const VenueKey& key = kKey,
                                 std::uint64_t sender = 42) {
    return seal(key, sender, counter, kPlain);
}

// Works on its own copy. XOR with 1 changes the byte whatever it held, and at() throws if the
// offset lies past the end, so a case cannot pass without having altered something.
std::vector<std::uint8_t> flipped(std::vector<std::uint8_t> bytes, std::size_t at) {
    bytes.at(at) ^= 0x01;
    return bytes;
}

} // namespace

TEST(KeyedLink, SealsIntoVersionThreeWithTheHeaderInClearAndThePayloadEncrypted) {
    // The eight bytes of each number all differ, so a look at the first and last byte of each
    // field is enough to tell its place and byte order.
    const std::uint64_t sender = 0x0102030405060708, counter = 0x1122334455667788;
    const auto bytes = seal(kKey, sender, counter, kPlain);
    // The overhead is the sender and the counter, 8 bytes each, which stretch the clear header
    // from 8 to 24 bytes, plus the tag after the encrypted payload.
    ASSERT_EQ(bytes.size(), kPlain.size() + kSealOverhead);
    EXPECT_EQ(bytes[4], kKeyedVersion);
    EXPECT_EQ(kKeyedVersion, 3);
    // Bytes 0 to 3 and 5 to 7 are carried over unchanged; byte 4, the version, is the one header
    // byte that sealing rewrites.
    EXPECT_EQ(std::vector(bytes.begin(), bytes.begin() + 4), std::vector(kPlain.begin(), kPlain.begin() + 4));
    EXPECT_EQ(std::vector(bytes.begin() + 5, bytes.begin() + 8),
              std::vector(kPlain.begin() + 5, kPlain.begin() + 8));
    EXPECT_EQ(bytes[8], 0x08); // sender, little-endian
    EXPECT_EQ(bytes[15], 0x01);
    EXPECT_EQ(bytes[16], 0x88); // counter, little-endian
    EXPECT_EQ(bytes[23], 0x11);

    // The construction a device implements, from libsodium's calls alone: the sender's key from
    // the venue key and its id, the nonce the header's last 12 bytes, the header authenticated.
    std::uint8_t senderKey[32];
    // The context string must be exactly 8 bytes for libsodium, and the sender's id serves as the
    // subkey number. Changing either gives other keys, and devices that derive them this way would
    // no longer understand the console.
    ASSERT_EQ(crypto_kdf_derive_from_key(senderKey, sizeof senderKey, sender, "QLVOlink", kKey.data()), 0);
    // The header is copied from the sealed bytes, so the final comparison proves the ciphertext
    // and the tag; the header's own content is checked above.
    std::vector<std::uint8_t> expected(bytes.begin(), bytes.begin() + 24);
    expected.resize(bytes.size());
    unsigned long long written = 0;
    // The nonce starts at byte 12, so it holds the upper half of the sender's id and the whole
    // counter: 4 + 8 = 12 bytes. Under one sender's key it is therefore the counter that keeps
    // nonces apart, and a repeated counter would reuse one.
    crypto_aead_chacha20poly1305_ietf_encrypt(expected.data() + 24, &written, kPlain.data() + 8,
                                              kPlain.size() - 8, bytes.data(), 24, nullptr, bytes.data() + 12,
                                              senderKey);
    ASSERT_EQ(written, kPlain.size() - 8 + kTagSize);
    EXPECT_EQ(bytes, expected);

    std::vector<std::uint8_t> plain;
    const Unsealed u = unseal(kKey, bytes, plain);
    EXPECT_EQ(u.error, AuthError::None);
    EXPECT_EQ(u.sender, sender);
    EXPECT_EQ(u.counter, counter);
    EXPECT_EQ(plain, kPlain); // exactly what the decoder takes without a key
    // Another sender's datagram with the same counter is not the same bytes: its key differs.
    const auto other = seal(kKey, sender + 1, counter, kPlain);
    // Compared from byte 24 on, because the headers differ by the sender's id in any case.
    EXPECT_FALSE(std::equal(bytes.begin() + 24, bytes.end(), other.begin() + 24));
}

TEST(KeyedLink, RefusesEverythingButAFreshDatagramWithAGoodMac) {
    const auto good = sealed(100);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        AuthError expected;
    };
    // An intact datagram in the unkeyed form is told apart as Unkeyed, while damaged, cut or empty
    // input is BadMac. The offsets follow the sealed layout: 9 lies in the sender (8 to 15), 16 is
    // the counter's lowest byte, and 60 is past the 24-byte header. Flipping byte 4 turns version
    // 3 into 2.
    const std::vector<Case> cases = {
        {"version 1", kPlain, AuthError::Unkeyed},
        {"version 2, the earlier keyed form",
         [&] {
             auto b = good;
             b[4] = 2;
             return b;
         }(),
         AuthError::BadMac},
        {"wrong key", sealed(100, keyOf(8)), AuthError::BadMac},
        {"magic changed", flipped(good, 0), AuthError::BadMac},
        {"version changed", flipped(good, 4), AuthError::BadMac},
        {"type changed", flipped(good, 5), AuthError::BadMac},
        {"length changed", flipped(good, 6), AuthError::BadMac},
        {"sender changed", flipped(good, 9), AuthError::BadMac},
        {"counter changed", flipped(good, 16), AuthError::BadMac},
        {"payload changed", flipped(good, 60), AuthError::BadMac},
        {"tag changed", flipped(good, good.size() - 1), AuthError::BadMac},
        {"tag cut off", std::vector(good.begin(), good.end() - kTagSize), AuthError::BadMac},
        {"a byte appended",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }(),
         AuthError::BadMac},
        {"header only", std::vector(good.begin(), good.begin() + 8), AuthError::BadMac},
        {"empty", {}, AuthError::BadMac},
    };
    for (const Case& c : cases) {
        // Each case gets a new receiver, so nothing an earlier case sent can affect its replay
        // window.
        KeyedLink receiver(kKey, 1, 1);
        std::vector<std::uint8_t> plain;
        EXPECT_EQ(receiver.open(c.bytes, plain), c.expected) << c.name;
    }

    KeyedLink receiver(kKey, 1, 1);
    std::vector<std::uint8_t> plain;
    ASSERT_EQ(receiver.open(good, plain), AuthError::None);
    EXPECT_EQ(plain, kPlain);
    // The same bytes still carry a good MAC; it is the receiver's memory of the counter that
    // refuses them, so this has to use the receiver that opened them before.
    EXPECT_EQ(receiver.open(good, plain), AuthError::Replayed);
}

TEST(KeyedLink, AGoodMacStillLeavesTheDecoderItsOwnChecks) {
    auto plain = kPlain;
    // The serial starts at byte 14: 8 of header, then 2 and 4 bytes of payload before it. Its
    // field is 28 bytes, so filling all of them leaves no room for the terminator.
    std::memset(plain.data() + 8 + 2 + 4, 'Z', 28); // a serial without its NUL
    KeyedLink receiver(kKey, 1, 1);
    std::vector<std::uint8_t> opened;
    // seal() does not look at what it wraps, so the broken record opens without error, and it is
    // decode() that has to refuse it.
    ASSERT_EQ(receiver.open(seal(kKey, 5, 5, plain), opened), AuthError::None);
    Message message;
    EXPECT_EQ(decode(opened, message), DecodeError::BadSerial);
}

TEST(KeyedLink, ManySendersOpenPastTheReceiversKeyCacheAndACachedIdProvesNothing) {
    // More senders than the receiver caches keys for, heard in turn, so that slots are shared.
    KeyedLink receiver(kKey, 1, 1);
    std::vector<std::unique_ptr<KeyedLink>> senders;
    for (int i = 0; i < 3000; ++i)
        senders.push_back(std::make_unique<KeyedLink>(kKey));
    std::vector<std::uint8_t> plain;
    // The second round returns to senders whose cached key another sender may have replaced since,
    // so a key must be derived again whenever the slot belongs to someone else.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < senders.size(); ++i) {
            ASSERT_EQ(receiver.open(senders[i]->seal(kPlain), plain), AuthError::None) << round << " " << i;
            ASSERT_EQ(plain, kPlain);
        }
    // A datagram under a cached sender's id but another key is refused, and the sender still opens.
    const auto forged = seal(keyOf(9), senders[0]->sender(), 1ull << 62, kPlain);
    // The forged counter, 2^62, has 1073741824 in its upper 32 bits, less than a link's own
    // counters have, yet the answer is BadMac and not Replayed: the MAC is judged first.
    EXPECT_EQ(receiver.open(forged, plain), AuthError::BadMac);
    // The loop above left the last good plaintext in this vector, so a refused datagram must clear
    // it; otherwise a caller could read old content as new.
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(receiver.open(senders[0]->seal(kPlain), plain), AuthError::None);
}

TEST(KeyedLink, TwoEndsHearEachOtherAndASenderNeverRepeatsACounter) {
    KeyedLink console(kKey);
    KeyedLink device(kKey);
    EXPECT_NE(console.sender(), device.sender());
    std::vector<std::uint8_t> plain;
    // Repeating the exchange shows that each end advances its counter: a second datagram with the
    // same one would come back as Replayed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(device.open(console.seal(kPlain), plain), AuthError::None) << i;
        ASSERT_EQ(console.open(device.seal(kPlain), plain), AuthError::None) << i;
    }
    // A restarted sender starts above what it sent before: its counter is seeded from the clock.
    Unsealed first;
    // unseal() is used here because it returns the counter, which open() keeps to itself.
    ASSERT_EQ((first = unseal(kKey, console.seal(kPlain), plain)).error, AuthError::None);
    // Looks at the upper 32 bits alone. A counter that began at 0 would give 0 here, and after a
    // restart it would fall among counters that receivers have already taken.
    EXPECT_GE(first.counter >> 32, 1700000000u);
}

TEST(ReplayGuard, TakesReorderingWithinTheWindowOnceAndNothingOlder) {
    ReplayGuard guard;
    const std::uint64_t base = 5000;
    EXPECT_TRUE(guard.accept(1, base));
    // The newest counter is now 5010 and the window hangs from it: 5003 is still new inside it,
    // and a second 5003 or 5010 is a repeat.
    EXPECT_TRUE(guard.accept(1, base + 10));
    EXPECT_TRUE(guard.accept(1, base + 3)); // late, but within the window
    EXPECT_FALSE(guard.accept(1, base + 3));
    EXPECT_FALSE(guard.accept(1, base + 10));
    // Moves the window far ahead in one step. The newest is 5010 + kReplayWindow, so 5010 lies
    // exactly one window back and is out, while 5011 is the last one in.
    EXPECT_TRUE(guard.accept(1, base + 10 + kReplayWindow));
    EXPECT_FALSE(guard.accept(1, base + 10)); // fell out of the window
    EXPECT_TRUE(guard.accept(1, base + 11));  // newest - (window - 1): the oldest still inside
    EXPECT_TRUE(guard.accept(2, base));       // another sender has its own window
}

TEST(ReplayGuard, ForgetsTheLeastRecentSenderAndStillRefusesItsOldCounters) {
    // Room for three senders. The fourth pushes out sender 2, whose highest counter was 200, and
    // 200 becomes the mark that a sender unknown to the guard must exceed.
    ReplayGuard guard(3);
    ASSERT_TRUE(guard.accept(1, 100));
    ASSERT_TRUE(guard.accept(2, 200));
    ASSERT_TRUE(guard.accept(3, 300));
    ASSERT_TRUE(guard.accept(1, 101)); // 2 is now the least recently heard
    ASSERT_TRUE(guard.accept(4, 400));
    EXPECT_EQ(guard.senders(), 3u);
    EXPECT_FALSE(guard.accept(2, 200)); // forgotten, and not newer than what was forgotten
    // Sender 5 was never heard, but the guard cannot tell a new sender from a forgotten one, so
    // 150 is refused against the mark of 200 as well.
    EXPECT_FALSE(guard.accept(5, 150));
    // 201 is above the mark, so sender 2 is taken back. The table is full, so sender 3, by now the
    // least recently heard, has to make room and the count stays at three.
    EXPECT_TRUE(guard.accept(2, 201));
    EXPECT_EQ(guard.senders(), 3u);
}

// Gives each test a directory of its own, named after the process and the test, so that runs side
// by side do not meet. It is cleared before use too, since a run that was cut short may have left
// one under the same process id.
class VenueKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qelvo-key-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The mode is set after writing, because a stream cannot choose it and the umask would alter
    // it. The bytes are all 'k', so a good file reads back as keyOf('k').
    std::string file(const std::string& name, std::size_t bytes, mode_t mode) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'k');
        ::chmod(path.c_str(), mode);
        return path;
    }
    // A plain open for reading would block on this until a writer came, so a test that returns at
    // all shows that the reader does not wait.
    std::string fifo(const std::string& name) {
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    // The target need not exist, which is how the dangling link is made.
    std::string link(const std::string& name, const std::string& target) {
        const std::string path = (dir_ / name).string();
        fs::create_symlink(target, path);
        return path;
    }

    fs::path dir_;
};

TEST_F(VenueKeyFile, IsTakenOnlyWhenPrivateAndExactly32Bytes) {
    struct Case {
        const char* name;
        std::string path;
        KeyFileError expected;
    };
    const std::vector<Case> cases = {
        {"0600, 32 bytes", file("ok", 32, 0600), KeyFileError::None},
        {"0400, 32 bytes", file("ro", 32, 0400), KeyFileError::None},
        {"others may read", file("o", 32, 0604), KeyFileError::OpenToOthers},
        {"group may read", file("g", 32, 0640), KeyFileError::OpenToOthers},
        {"group may write", file("gw", 32, 0620), KeyFileError::OpenToOthers},
        {"31 bytes", file("short", 31, 0600), KeyFileError::WrongSize},
        {"33 bytes", file("long", 33, 0600), KeyFileError::WrongSize},
        {"empty", file("empty", 0, 0600), KeyFileError::WrongSize},
        {"missing", (dir_ / "none").string(), KeyFileError::Missing},
        {"a directory", dir_.string(), KeyFileError::Unreadable},
        {"a FIFO without a writer", fifo("fifo"), KeyFileError::Unreadable},
        {"a link to /dev/zero", link("zero", "/dev/zero"), KeyFileError::Unreadable},
        // The key on a drive that is not mounted: expected, not absent.
        {"a dangling link", link("dangling", (dir_ / "unmounted" / "venue.key").string()),
         KeyFileError::Unreadable},
    };
    // Key, error and reason must agree: a key comes exactly when the error is None, and a reason
    // exactly when it is not.
    for (const Case& c : cases) {
        const KeyFileResult r = readVenueKeyFile(c.path);
        EXPECT_EQ(r.error, c.expected) << c.name << ": " << r.reason;
        EXPECT_EQ(r.key.has_value(), c.expected == KeyFileError::None) << c.name;
        EXPECT_EQ(r.reason.empty(), c.expected == KeyFileError::None) << c.name;
    }
    const KeyFileResult good = readVenueKeyFile(file("k", 32, 0600));
    ASSERT_TRUE(good.key);
    EXPECT_EQ(*good.key, keyOf('k'));
    // detail carries the one fact behind the refusal: the file's mode in octal, or the size that
    // was found.
    EXPECT_EQ(readVenueKeyFile(file("open", 32, 0644)).detail, "0644");
    EXPECT_EQ(readVenueKeyFile(file("short", 31, 0600)).detail, "31");
}

TEST_F(VenueKeyFile, ANewKeyIsPrivateRandomAndNeverOverwritesOne) {
    // The "sub" directory does not exist yet, so writing the key has to create it as well.
    const std::string path = (dir_ / "sub" / "venue.key").string();
    std::string error;
    ASSERT_TRUE(writeNewVenueKeyFile(path, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const KeyFileResult first = readVenueKeyFile(path);
    ASSERT_TRUE(first.key) << first.reason;

    EXPECT_FALSE(writeNewVenueKeyFile(path, &error));
    EXPECT_NE(error.find("exists"), std::string::npos);
    // A refusal alone would not show that the file was left as it was, so the key is read again
    // and compared.
    EXPECT_EQ(readVenueKeyFile(path).key, first.key);

    const std::string other = (dir_ / "other.key").string();
    ASSERT_TRUE(writeNewVenueKeyFile(other, &error)) << error;
    EXPECT_NE(readVenueKeyFile(other).key, first.key);
}

TEST_F(VenueKeyFile, NoFileAtTheDefaultPlaceMeansNoKeyButANamedFileMustBeUsable) {
    const std::string config = (dir_ / "config").string();
    const auto settings = [&](std::map<std::string, std::string> vars) {
        vars["XDG_CONFIG_HOME"] = config;
        // Settings see these variables instead of the process's environment, so a developer's own
        // key file cannot change the result. The inner lambda holds its own copy of the map
        // because the outer parameter is gone once the call returns.
        return qelvo::svc::loadSettings([vars](const char* name) -> std::optional<std::string> {
            const auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        });
    };

    qelvo::svc::Settings s = settings({});
    EXPECT_EQ(s.venueKeyFile, config + "/qelvo/venue.key");
    qelvo::svc::VenueKeyChoice choice = qelvo::svc::chooseVenueKey(s);
    // No key and no reason together mean that running without one is allowed; a reason beside a
    // missing key marks a refusal.
    EXPECT_FALSE(choice.key);
    EXPECT_TRUE(choice.reason.empty());

    fs::create_directories(config + "/qelvo");
    ASSERT_TRUE(writeNewVenueKeyFile(config + "/qelvo/venue.key", nullptr));
    choice = qelvo::svc::chooseVenueKey(settings({}));
    EXPECT_TRUE(choice.key);
    ::chmod((config + "/qelvo/venue.key").c_str(), 0644);
    // A key that exists but is open to others is an error, not a return to running without one:
    // the venue's traffic would otherwise lose its protection unnoticed.
    choice = qelvo::svc::chooseVenueKey(settings({}));
    EXPECT_FALSE(choice.key);
    EXPECT_EQ(choice.error, KeyFileError::OpenToOthers);
    EXPECT_NE(choice.reason.find("chmod 600"), std::string::npos);

    const std::string named = (dir_ / "elsewhere.key").string();
    s = settings({{"KVSERVICE_VENUE_KEY_FILE", named}});
    EXPECT_EQ(s.venueKeyFile, named);
    choice = qelvo::svc::chooseVenueKey(s);
    EXPECT_FALSE(choice.key);
    // The same absence that was accepted at the default place is an error here, because someone
    // asked for this very file.
    EXPECT_EQ(choice.error, KeyFileError::Missing);

    // A link at the default place whose target is gone, and no place at all, keep the service down.
    fs::remove(config + "/qelvo/venue.key");
    fs::create_symlink((dir_ / "unmounted" / "venue.key").string(), config + "/qelvo/venue.key");
    choice = qelvo::svc::chooseVenueKey(settings({}));
    EXPECT_FALSE(choice.key);
    EXPECT_EQ(choice.error, KeyFileError::Unreadable);
    // A lookup that follows links finds nothing here, just as with no file, so the result has to
    // say that a link stands there and where it points.
    EXPECT_TRUE(choice.file.danglingLink);
    EXPECT_EQ(choice.file.linkTarget, (dir_ / "unmounted" / "venue.key").string());
    // With no variable set at all there is no directory to build a default path from, so the path
    // stays empty and the choice reports NoPlace.
    qelvo::svc::Settings homeless =
        qelvo::svc::loadSettings([](const char*) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_TRUE(homeless.venueKeyFile.empty());
    choice = qelvo::svc::chooseVenueKey(homeless);
    EXPECT_FALSE(choice.key);
    EXPECT_EQ(choice.error, KeyFileError::NoPlace);
    EXPECT_NE(choice.reason.find("HOME"), std::string::npos) << choice.reason;

    qelvo::svc::Settings fromFile;
    qelvo::svc::applyConfigText("venue_key_file = " + named + "\n", fromFile);
    EXPECT_EQ(fromFile.venueKeyFile, named);
    // A path from the configuration text counts as named, as one from the environment does, so the
    // stricter rule for a missing file applies to it too.
    EXPECT_TRUE(fromFile.venueKeyFileNamed());
    EXPECT_TRUE(fromFile.problems.empty());
}
