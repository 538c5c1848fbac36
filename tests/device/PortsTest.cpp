// The ports over the real libraries: what the C calls hold comes back as values, and their codes as
// failures. One process-wide service against an in-process simulator on loopback.

#include "device/ports/LibraryPorts.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "tests/device/LibraryVenue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace qelvo;
using namespace std::chrono_literals;

namespace {

constexpr int kDesktops = 3;
constexpr int kHandsets = 2;

class Service : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::LibraryVenue::start({1, kDesktops, kHandsets}); }
    static void TearDownTestSuite() { test::LibraryVenue::stop(); }

    // Asks until every terminal of the venue is online, or gives up after 5 s.
    bool discoverAll() {
        for (std::uint16_t seq = 1; seq < 250; ++seq) {
            ports.discoverTerminals(seq);
            std::this_thread::sleep_for(20ms);
            if (int(ports.onlineDesktops(40).size()) == kDesktops &&
                int(ports.onlineHeadsets().size()) == kHandsets)
                return true;
        }
        return false;
    }

    ports::LibraryPorts ports;
};

TEST_F(Service, TheLinkFindsWhatIsOnlineAndNothingElse) {
    ASSERT_TRUE(discoverAll());
    const auto desktops = ports.onlineDesktops(40);
    const auto found = ports.terminal(QByteArray(desktops.front().Serial));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Id, desktops.front().Id);
    EXPECT_EQ(ports.onlineDesktops(2).size(), 2u) << "at most as many as asked";
    EXPECT_FALSE(ports.terminal("NOSUCHUNIT").has_value());
    EXPECT_FALSE(ports.baseStation("NOSUCHBS").has_value());
    EXPECT_TRUE(ports.writeTerminal(*found).ok());

    ports.forgetTerminal(QByteArray(desktops.front().Serial));
    EXPECT_FALSE(ports.terminal(QByteArray(desktops.front().Serial)).has_value());
}

TEST_F(Service, TheBookKeepsNameBytesAndSaysWhyItRefuses) {
    const QByteArray gbkName("\xd5\xc5\xc8\xfd", 4); // two GBK characters
    ASSERT_TRUE(ports.insertEntry(12, gbkName).ok());
    ASSERT_TRUE(ports.insertEntry(3, "Li").ok());
    const auto read = ports.bookEntries();
    ASSERT_TRUE(read.ok()) << qPrintable(read.status.detail);
    ASSERT_EQ(read.value.size(), 2u);
    EXPECT_EQ(read.value[0], (ports::BookEntry{3, "Li"}));
    EXPECT_EQ(read.value[1], (ports::BookEntry{12, gbkName}));
    EXPECT_TRUE(ports.removeEntry(3).ok());
    EXPECT_EQ(ports.bookEntries().value.size(), 1u);
    EXPECT_EQ(ports.bookState().usable, ports::Failure::None);

    const auto refused = ports.insertEntry(5000, "X");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(ports.bookEntries().value.size(), 1u) << "a refused ID is not stored";
    EXPECT_TRUE(ports.removeAllEntries().ok());
    EXPECT_TRUE(ports.bookEntries().value.empty());
}

TEST_F(Service, TheRosterAndThePlansGiveBackWhatTheyKeep) {
    TerminalCfg record{};
    qstrncpy(record.Serial, "HS-1", sizeof record.Serial);
    record.Id = 1001;
    record.Channel = 70;
    const QByteArray bytes(reinterpret_cast<const char*>(&record), sizeof record);
    ASSERT_TRUE(ports.writeRoster({{KV_ROSTER_TERMINAL, "HS-1", 1001, "Wang", bytes, 100, 200}}).ok());
    auto roster = ports.readRoster();
    ASSERT_TRUE(roster.ok());
    ASSERT_EQ(roster.value.size(), 1u);
    EXPECT_EQ(roster.value[0].serial, "HS-1");
    EXPECT_EQ(roster.value[0].name, "Wang");
    EXPECT_EQ(roster.value[0].record, bytes);
    EXPECT_EQ(roster.value[0].firstHeard, 100);
    EXPECT_TRUE(ports.removeFromRoster(KV_ROSTER_TERMINAL, "HS-1").ok());
    EXPECT_TRUE(ports.readRoster().value.empty());

    ports::PlanHandset handset{"HS-1", 1001, {}, {}};
    handset.priority[0] = 5;
    handset.secondary[1] = 9;
    ASSERT_TRUE(ports.savePlan(QStringLiteral("晚市"), {handset}).ok());
    const auto names = ports.listPlans();
    ASSERT_EQ(names.value.size(), 1u);
    EXPECT_EQ(names.value[0].name, QStringLiteral("晚市"));
    EXPECT_EQ(names.value[0].handsets, 1);
    const auto loaded = ports.loadPlan(QStringLiteral("晚市"));
    ASSERT_EQ(loaded.value.size(), 1u);
    EXPECT_EQ(loaded.value[0].priority, handset.priority);
    EXPECT_EQ(loaded.value[0].secondary, handset.secondary);
    EXPECT_EQ(ports.loadPlan(QStringLiteral("午市")).status.failure, ports::Failure::Absent);
    EXPECT_TRUE(ports.deletePlan(QStringLiteral("晚市")).ok());
}

TEST_F(Service, TheJournalReadsBackItsEntriesNewestFirst) {
    ASSERT_TRUE(ports.addBatch(QStringLiteral("信道: 60 -> 70"), QStringLiteral("1 成功")).ok());
    ASSERT_TRUE(ports.note(KV_JOURNAL_DEVICE_STATE, "HS-9", 1009, QStringLiteral("离线")).ok());
    const auto entries = ports.journalEntries();
    ASSERT_TRUE(entries.ok());
    ASSERT_GE(entries.value.size(), 2u);
    EXPECT_EQ(entries.value[0].action, KV_JOURNAL_DEVICE_STATE);
    EXPECT_EQ(entries.value[0].serial, "HS-9");
    EXPECT_EQ(entries.value[0].deviceId, 1009);
    EXPECT_EQ(entries.value[1].action, KV_JOURNAL_BATCH);
    EXPECT_EQ(entries.value[1].outcome, QStringLiteral("1 成功"));
    EXPECT_EQ(ports.undoRecord(entries.value[0].id).value.problem, KV_UNDO_NOT_RECORDED);
}

} // namespace
