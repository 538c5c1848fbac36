// The PIN for writes over the real libraries, as the console and any other client of them meet it:
// a write without it does not leave and is journalled as refused; the ports ask for it once and
// then let ten minutes of writes through; a decline or a lock leaves every device as it was.

#include "device/api/KvHalApi.h"
#include "device/ports/LibraryPorts.h"
#include "device/ports/WriteGuard.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "tests/device/LibraryVenue.h"
#include "venue/WriteEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace qelvo;
using namespace std::chrono_literals;

namespace {

const char* const kPin = "Pq-73915";

class WritePin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::LibraryVenue::start({1, 1, 1}); }
    static void TearDownTestSuite() { test::LibraryVenue::stop(); }
    // Each test starts with the PIN just set: writes shut, nobody asked yet.
    void SetUp() override {
        char error[256] = {};
        ASSERT_EQ(KvSrvSetWritePin(kPin, error, sizeof error), 0) << error;
        ports::setPinAsker(
            [this](const ports::PinRequest& r) -> std::optional<QString> {
                asked.push_back(r);
                if (answers.empty())
                    return std::nullopt;
                QString next = answers.front();
                answers.erase(answers.begin());
                return next;
            },
            [this](const QString& why) { notices << why; });
    }
    void TearDown() override { ports::setPinAsker({}); }

    TerminalCfg onlineDesktop() {
        for (std::uint16_t seq = 1; seq < 250; ++seq) {
            link.discoverTerminals(seq);
            std::this_thread::sleep_for(20ms);
            if (const auto t = link.terminal("SIMDT00001"))
                return *t;
        }
        ADD_FAILURE() << "SIMDT00001 never reported";
        return {};
    }
    int simChannel() {
        for (const std::string& line : test::LibraryVenue::simulator->command("list"))
            if (line != "ok" && nlohmann::json::parse(line)["serial"] == "SIMDT00001")
                return nlohmann::json::parse(line)["channel"];
        return -1;
    }
    bool channelBecomes(int channel) {
        for (int i = 0; i < 100 && simChannel() != channel; ++i)
            std::this_thread::sleep_for(20ms);
        return simChannel() == channel;
    }
    std::vector<ports::JournalEntry> refusals() {
        std::vector<ports::JournalEntry> out;
        for (const ports::JournalEntry& e : link.journalEntries().value)
            if (e.changes.contains(QStringLiteral("写入被拒绝")) ||
                e.outcome.startsWith(QStringLiteral("写入被拒绝")))
                out.push_back(e);
        return out;
    }

    ports::LibraryPorts link;
    std::vector<ports::PinRequest> asked;
    std::vector<QString> answers;
    QStringList notices;
};

} // namespace

TEST_F(WritePin, ALibraryClientWithoutThePinSendsNothingAndItsRefusalIsJournalled) {
    TerminalCfg t = onlineDesktop();
    const int before = simChannel();
    const std::size_t refusedBefore = refusals().size();
    t.Channel = static_cast<std::uint8_t>(before == 90 ? 91 : 90);
    EXPECT_NE(KvHalTerminalSetConfig(&t), 0); // as a command-line client calls it
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(simChannel(), before);
    ASSERT_EQ(refusals().size(), refusedBefore + 1);
    EXPECT_EQ(refusals().front().serial, QByteArray("SIMDT00001"));
    EXPECT_EQ(refusals().front().outcome, QStringLiteral("写入被拒绝"));

    EXPECT_EQ(KvSrvWriteGateUnlock("73915"), KV_GATE_WRONG);
    EXPECT_EQ(KvSrvWriteGateUnlock(kPin), KV_GATE_GRANTED);
    EXPECT_EQ(KvHalTerminalSetConfig(&t), 0);
    EXPECT_TRUE(channelBecomes(t.Channel));
}

TEST_F(WritePin, ThePortsAskOnceAfterAWrongPinAndThenLetWritesThrough) {
    TerminalCfg t = onlineDesktop();
    answers = {QStringLiteral("0000"), QString::fromLatin1(kPin)};
    t.Channel = 70;
    ASSERT_TRUE(link.writeTerminal(t).ok());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].wrongBefore);
    EXPECT_TRUE(asked[1].wrongBefore);
    EXPECT_EQ(asked[1].triesLeft, 4);
    EXPECT_TRUE(channelBecomes(70));
    t.Channel = 71;
    ASSERT_TRUE(link.writeTerminal(t).ok()); // within the ten minutes: not asked again
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(channelBecomes(71));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(WritePin, ADeclineOrALockLeavesTheDevicesAsTheyWereAndEveryRefusalIsJournalled) {
    TerminalCfg t = onlineDesktop();
    const int before = simChannel();
    const std::size_t refusedBefore = refusals().size();
    t.Channel = static_cast<std::uint8_t>(before == 80 ? 81 : 80);

    // Declined: refused, not sent; the operator chose it, so no box.
    const ports::Status declined = link.writeTerminal(t);
    EXPECT_EQ(declined.failure, ports::Failure::Refused);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(notices.isEmpty());

    // A run of the write engine asks before anything of it happens: declined, the terminal is
    // still online (it was not forgotten for the write) and the run never started.
    venue::WriteEngine engine(link, link, venue::EngineOptions{}, nullptr);
    venue::WriteTarget target;
    target.serial = QByteArray(t.Serial);
    target.terminal = t;
    EXPECT_FALSE(engine.start({target}, QStringLiteral("信道 60 -> 80")));
    EXPECT_TRUE(link.terminal("SIMDT00001").has_value());
    EXPECT_EQ(asked.size(), 2u);

    // Five wrong PINs lock writes: told once, and the next write is refused without asking.
    answers = std::vector<QString>(5, QStringLiteral("1111"));
    EXPECT_EQ(link.writeTerminal(t).failure, ports::Failure::Refused);
    EXPECT_EQ(asked.size(), 7u);
    ASSERT_EQ(notices.size(), 1);
    answers = {QString::fromLatin1(kPin)};
    EXPECT_EQ(link.writeTerminal(t).failure, ports::Failure::Refused);
    EXPECT_EQ(asked.size(), 7u);
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(link.insertEntry(5, "x").failure, ports::Failure::Refused); // the phone book too
    EXPECT_EQ(link.downloadBlock(QByteArray(160, '\0'), 0).failure, ports::Failure::Refused);

    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(simChannel(), before);
    // The decline, the run, the lock, the write after it, the entry and the block.
    EXPECT_EQ(refusals().size(), refusedBefore + 6);
}

TEST_F(WritePin, APinFileOthersMayReadShutsWritesUntilItIsFixed) {
    const std::string file = test::LibraryVenue::dir + "/config/qelvo/write.pin";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    TerminalCfg t = onlineDesktop();
    answers = {QString::fromLatin1(kPin)};
    EXPECT_EQ(link.writeTerminal(t).failure, ports::Failure::Refused);
    EXPECT_TRUE(asked.empty()); // nothing to ask: the PIN cannot be checked
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("写入口令文件不能使用"))) << notices[0].toStdString();
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_TRUE(link.writeTerminal(t).ok()); // no restart needed
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(WritePin, ThePinItselfIsInNoFile) {
    answers = {QString::fromLatin1(kPin)};
    TerminalCfg t = onlineDesktop();
    ASSERT_TRUE(link.writeTerminal(t).ok());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::LibraryVenue::dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(kPin), std::string::npos) << entry.path();
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
