// The PIN for writes on its own clock: the right PIN, wrong ones, the lock and its end, the ten
// minutes of use, and what its file holds.

#include "device/service/WriteGate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qelvo::svc;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct FakeClock {
    WriteGate::Clock::time_point t{std::chrono::hours(1)};
    std::function<WriteGate::Clock::time_point()> fn() {
        return [this] { return t; };
    }
};

std::string hashOf(const char* pin) {
    std::string hash;
    EXPECT_TRUE(hashPin(pin, hash));
    return hash;
}

const std::string kHash = hashOf("2468");

} // namespace

TEST(WriteGate, WithoutAPinEveryWriteGoesAndNothingIsAsked) {
    WriteGate gate;
    EXPECT_FALSE(gate.state().required);
    EXPECT_TRUE(gate.state().open);
    EXPECT_TRUE(gate.pass());
}

TEST(WriteGate, TheRightPinOpensWritesForTenMinutesOfUse) {
    FakeClock clock;
    WriteGate gate(kHash, {}, clock.fn());
    EXPECT_TRUE(gate.state().required);
    EXPECT_FALSE(gate.pass()); // nothing given yet
    EXPECT_EQ(gate.unlock("2468"), WriteGate::Unlock::Granted);
    // Each write renews the ten minutes; a pause of ten closes them.
    for (int i = 0; i < 3; ++i) {
        clock.t += 9min;
        EXPECT_TRUE(gate.pass()) << i;
    }
    clock.t += 10min;
    EXPECT_FALSE(gate.state().open);
    EXPECT_FALSE(gate.pass());
    EXPECT_FALSE(gate.pass()); // and it stays shut until the PIN is given again
    EXPECT_EQ(gate.unlock("2468"), WriteGate::Unlock::Granted);
    EXPECT_TRUE(gate.pass());
}

TEST(WriteGate, FiveWrongTriesLockWritesForFiveMinutesEvenAgainstTheRightPin) {
    FakeClock clock;
    WriteGate gate(kHash, {}, clock.fn());
    for (int i = 1; i < kPinTries; ++i) {
        EXPECT_EQ(gate.unlock("1357"), WriteGate::Unlock::Wrong) << i;
        EXPECT_EQ(gate.state().triesLeft, kPinTries - i);
    }
    EXPECT_EQ(gate.unlock(""), WriteGate::Unlock::Locked); // the fifth
    EXPECT_EQ(gate.state().lockedFor, std::chrono::seconds(kPinLockout));
    clock.t += 4min + 59s;
    EXPECT_EQ(gate.unlock("2468"), WriteGate::Unlock::Locked);
    EXPECT_FALSE(gate.pass());
    EXPECT_EQ(gate.state().lockedFor, 1s);
    clock.t += 1s; // the lock is over, with five tries again
    EXPECT_EQ(gate.state().lockedFor, 0s);
    EXPECT_EQ(gate.unlock("1357"), WriteGate::Unlock::Wrong);
    EXPECT_EQ(gate.state().triesLeft, kPinTries - 1);
    EXPECT_EQ(gate.unlock("2468"), WriteGate::Unlock::Granted);
    EXPECT_EQ(gate.state().triesLeft, kPinTries); // a right PIN clears the count
    EXPECT_TRUE(gate.pass());
}

// Each command-line run is a program of its own: its five tries are the same five, and its lock
// holds for the next run.
TEST(WriteGate, WrongTriesAndTheLockHoldForEveryProgramOfTheUser) {
    const fs::path dir = fs::temp_directory_path() / ("qelvo-gate-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tries = (dir / "write.pin.tries").string();
    for (int run = 1; run <= 4; ++run) {
        WriteGate gate(kHash);
        gate.keepTriesIn(tries);
        EXPECT_EQ(gate.unlock("1111"), WriteGate::Unlock::Wrong) << run;
    }
    WriteGate fifth(kHash);
    fifth.keepTriesIn(tries);
    EXPECT_EQ(fifth.unlock("1111"), WriteGate::Unlock::Locked);
    WriteGate next(kHash);
    next.keepTriesIn(tries);
    EXPECT_EQ(next.unlock("2468"), WriteGate::Unlock::Locked);
    EXPECT_EQ(fs::status(tries).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    fs::remove_all(dir);
}

TEST(WriteGate, APinFileThatCannotBeUsedShutsWritesInsteadOfOpeningThem) {
    WriteGate gate({}, "others may access it");
    EXPECT_TRUE(gate.state().required);
    EXPECT_FALSE(gate.pass());
    EXPECT_EQ(gate.unlock("2468"), WriteGate::Unlock::Unusable);
}

TEST(WriteGate, ThePinFileHoldsOnlyItsHashPrivatelyAndIsRefusedWhenOthersMayRead) {
    const fs::path dir = fs::temp_directory_path() / ("qelvo-pin-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string path = (dir / "qelvo" / "write.pin").string();
    std::string error;
    EXPECT_TRUE(readPinFile(path).hash.empty()); // no file: no PIN
    EXPECT_TRUE(readPinFile(path).problem.empty());
    ASSERT_TRUE(writePinFile(path, "86420", &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("86420"), std::string::npos);
    const PinFile read = readPinFile(path);
    ASSERT_TRUE(read.problem.empty()) << read.problem;
    WriteGate gate(read.hash);
    EXPECT_EQ(gate.unlock("86420"), WriteGate::Unlock::Granted);

    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(readPinFile(path).problem.empty());
    ::chmod(path.c_str(), 0600);
    std::ofstream(path, std::ios::trunc) << "86420\n"; // a PIN in the clear is no hash
    EXPECT_FALSE(readPinFile(path).problem.empty());
    ASSERT_TRUE(writePinFile(path, "", &error)) << error; // removed: no PIN again
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(writePinFile(path, std::string(kMaxPinBytes + 1, '1'), &error));
    fs::remove_all(dir);
}
