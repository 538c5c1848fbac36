// The ports over the real libraries: what the C calls hold comes back as values, and their codes as
// failures. One process-wide service against an in-process simulator on loopback.

#include "device/ports/LibraryPorts.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "tests/device/LibraryVenue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace qelvo;
using namespace std::chrono_literals;

namespace {

// Tests the ports in two ways. The Service tests call LibraryPorts over the real libraries, with
// one simulator and one service started for the whole suite; what they store outlives a test, so
// they remove their own roster, book, plan and snapshot entries, because others expect exact
// counts. The PortsOver tests put a hand-written binding in place of the library to give answers
// that are hard to bring about, such as a negative count or a read that breaks off half-way.
constexpr int kDesktops = 3;
constexpr int kHandsets = 2;

// A new fixture object, and with it a new ports, is made for each test, but the service behind it
// is process-wide, so it is started and stopped once for the suite.
class Service : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::LibraryVenue::start({1, kDesktops, kHandsets}); }
    static void TearDownTestSuite() { test::LibraryVenue::stop(); }

    // Asks until every terminal of the venue is online, or gives up after 5 s.
    bool discoverAll() {
        // Up to 249 rounds of 20 ms make the 5 s. Each round asks again under a new number, so a
        // unit whose answer was lost gets another chance.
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
    // Entry 12 goes in before entry 3, yet the read below gives 3 first: the book comes back
    // ordered by ID, not by insertion. Names are compared as bytes.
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
    // The record travels as the raw bytes of the struct and is compared byte for byte, so fields
    // without a check of their own, such as Channel, are covered too.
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
    // Different values in different slots: a mix-up of the two lists or a shifted slot would show
    // when the plan is loaded.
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
    // An unknown name is reported as Absent, which keeps it apart from a plan that exists but
    // holds no handsets.
    EXPECT_EQ(ports.loadPlan(QStringLiteral("午市")).status.failure, ports::Failure::Absent);
    EXPECT_TRUE(ports.deletePlan(QStringLiteral("晚市")).ok());
}

TEST_F(Service, ASnapshotKeepsTheRosterTheBookAndThePlansAndAnImportComesBackAsStored) {
    TerminalCfg record{};
    qstrncpy(record.Serial, "HS-7", sizeof record.Serial);
    record.Id = 1007;
    record.CommPassword = 4711;
    const QByteArray bytes(reinterpret_cast<const char*>(&record), sizeof record);
    ASSERT_TRUE(ports.writeRoster({{KV_ROSTER_TERMINAL, "HS-7", 1007, "\xd5\xc5", bytes, 100, 200}}).ok());
    ASSERT_TRUE(ports.insertEntry(8, "\xd5\xc5").ok());
    ports::PlanHandset handset{"HS-7", 1007, {}, {}};
    handset.priority[0] = 3;
    ASSERT_TRUE(ports.savePlan(QStringLiteral("午市"), {handset}).ok());

    const auto taken = ports.takeSnapshot(QStringLiteral("周五"), QStringLiteral("kasse"));
    ASSERT_TRUE(taken.ok()) << qPrintable(taken.status.detail);
    const auto again = ports.takeSnapshot(QStringLiteral("周五"), QStringLiteral("kasse"));
    EXPECT_FALSE(again.ok()) << "a name is kept once";
    EXPECT_FALSE(again.status.detail.isEmpty());

    const auto loaded = ports.loadSnapshot(taken.value);
    ASSERT_TRUE(loaded.ok()) << qPrintable(loaded.status.detail);
    EXPECT_EQ(loaded.value.info.name, QStringLiteral("周五"));
    EXPECT_EQ(loaded.value.info.operatorName, QStringLiteral("kasse"));
    ASSERT_EQ(loaded.value.devices.size(), 1u);
    EXPECT_EQ(loaded.value.devices[0].record, bytes) << "the password comes back with the record";
    EXPECT_EQ(loaded.value.devices[0].name, QByteArray("\xd5\xc5"));
    EXPECT_EQ(loaded.value.book, (std::vector<ports::BookEntry>{{8, "\xd5\xc5"}}));
    ASSERT_EQ(loaded.value.plans.size(), 1u);
    EXPECT_EQ(loaded.value.plans[0].handsets[0].priority, handset.priority);

    // Starts from a loaded snapshot and takes another name, because 周五 is still stored and a
    // second one would be refused. The new snapshot gets an ID of its own, and its secrets flag
    // comes back as set here.
    ports::Snapshot imported = loaded.value;
    imported.info.name = QStringLiteral("导入");
    imported.info.secrets = false;
    const auto stored = ports.storeSnapshot(imported);
    ASSERT_TRUE(stored.ok()) << qPrintable(stored.status.detail);
    const auto listed = ports.listSnapshots();
    ASSERT_EQ(listed.value.size(), 2u);
    EXPECT_EQ(listed.value[1].id, stored.value);
    EXPECT_FALSE(listed.value[1].secrets);
    EXPECT_EQ(listed.value[1].devices, 1);
    EXPECT_TRUE(ports.deleteSnapshot(stored.value).ok());
    EXPECT_EQ(ports.loadSnapshot(stored.value).status.failure, ports::Failure::Absent);
    EXPECT_TRUE(ports.deleteSnapshot(taken.value).ok());
    EXPECT_TRUE(ports.removeFromRoster(KV_ROSTER_TERMINAL, "HS-7").ok());
    EXPECT_TRUE(ports.removeAllEntries().ok());
    EXPECT_TRUE(ports.deletePlan(QStringLiteral("午市")).ok());
}

TEST_F(Service, TheJournalReadsBackItsEntriesNewestFirst) {
    // The batch is added first and the note second, so the note must stand at index 0. The size
    // check is a lower bound, since the journal is not emptied between tests.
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

// The library's tables as a binding that answers counts of its own: the ports list only what the
// library filled, never more than asked.
struct CountingTables : ports::LibraryBinding {
    int desktopAnswer = 0;
    // The count and the number filled are set apart, so the table can seem to change between the
    // two calls the port makes.
    int headsetCount = 0;
    int headsetsFilled = 0;
    // PortsOver takes the binding as a template parameter, so the functions declared here are
    // called instead of those of the same name in LibraryBinding. Every slot is filled, so only
    // the answer decides how many are listed.
    int findAllDesktop(TerminalCfg* cfgs, int capacity) {
        for (int i = 0; i < capacity; ++i)
            cfgs[i].Id = static_cast<uint32_t>(i + 1);
        return desktopAnswer;
    }
    int headsetOnlineCount() { return headsetCount; }
    int findAllHeadset(TerminalCfg* cfgs, int count) {
        const int filled = std::min(count, headsetsFilled);
        for (int i = 0; i < filled; ++i)
            cfgs[i].Id = static_cast<uint32_t>(1000 + i);
        return filled;
    }
};

TEST(PortsOver, TheOnlineTablesHoldWhatTheLibraryFilledWithinWhatWasAsked) {
    CountingTables tables;
    // The port works on this very object, not a copy: values changed in tables between calls take
    // effect in the next one.
    ports::PortsOver<CountingTables> link(tables);
    const struct {
        int answer;
        std::size_t listed;
    } desktopCases[] = {{-3, 0}, {0, 0}, {7, 7}, {40, 40}, {1000, 40}};
    // A negative answer lists nothing, and 1000 is held to the 40 slots that were provided; taken
    // as it stands it would read past the table.
    for (const auto& c : desktopCases) {
        tables.desktopAnswer = c.answer;
        EXPECT_EQ(link.onlineDesktops(40).size(), c.listed) << "the library answered " << c.answer;
    }
    // One handset leaves the table between the count and the copy.
    tables.headsetCount = 2;
    tables.headsetsFilled = 1;
    const std::vector<TerminalCfg> headsets = link.onlineHeadsets();
    // The count says 2, the copy fills 1, and 1 is listed; the second slot, which the library left
    // alone, must not appear as a handset.
    ASSERT_EQ(headsets.size(), 1u);
    EXPECT_EQ(headsets[0].Id, 1000u);
    // Converted to an unsigned size, -1 would ask for an enormous table, so it must be caught
    // before that.
    tables.headsetCount = -1;
    EXPECT_TRUE(link.onlineHeadsets().empty());
}

// A phone book as a binding that answers with the codes and reasons a test sets.
struct ScriptedBook : ports::LibraryBinding {
    int code = 0;
    std::vector<std::pair<int, std::string>> entries;
    // Index of the read that fails: with 2, the entries at 0 and 1 are handed out and the third
    // read fails. SIZE_MAX is out of reach, so by default no read fails.
    std::size_t readsBeforeFailing = SIZE_MAX;
    std::string reason;
    std::size_t next = 0;
    int dbInsertPhoneBook(int, const char*) { return code; }
    // Rewinds and then reads like any next call, so a second bookEntries starts at the first entry
    // again.
    int dbGetPhoneBookFirst(int, int* id, char* name) {
        next = 0;
        return dbGetPhoneBookNext(id, name);
    }
    int dbGetPhoneBookNext(int* id, char* name) {
        if (next == entries.size() || next == readsBeforeFailing)
            return 1;
        *id = entries[next].first;
        // No size is passed along, so a test's names must fit the caller's buffer; those used here
        // are one character long.
        std::strcpy(name, entries[next++].second.c_str());
        return 0;
    }
    int dbGetPhoneBookError(char* text, int size) {
        // The library's reason is there only after a read or change that failed.
        const bool failed = code != 0 || next == readsBeforeFailing;
        // After a whole read of three entries, next is 3 and the text is empty; cut off at 2, next
        // equals readsBeforeFailing and the reason is given.
        qstrncpy(text, failed ? reason.c_str() : "", static_cast<size_t>(size));
        return 0;
    }
};

TEST(PortsOver, TheBooksCodesBecomeFailuresWithTheLibrarysReason) {
    ScriptedBook book;
    ports::PortsOver<ScriptedBook> port(book);
    book.reason = "database is locked";
    // The reason stays set through all the cases, but the fake hands it out only on a failure: for
    // code 0 the port must come back with an empty detail.
    const struct {
        int code;
        ports::Failure failure;
    } cases[] = {{0, ports::Failure::None},
                 {1, ports::Failure::Failed},
                 {DB_PHONE_BOOK_BUSY, ports::Failure::Busy},
                 {DB_PHONE_BOOK_READ_ONLY, ports::Failure::ReadOnly},
                 {DB_PHONE_BOOK_DAMAGED, ports::Failure::Damaged}};
    for (const auto& c : cases) {
        book.code = c.code;
        const ports::Status status = port.insertEntry(1, "A");
        EXPECT_EQ(status.failure, c.failure) << "code " << c.code;
        EXPECT_EQ(status.detail, c.code == 0 ? QString() : QStringLiteral("database is locked"))
            << "code " << c.code;
    }

    // The end of the book and a read that failed look alike to the calls; the reason tells them apart.
    book.code = 0;
    book.entries = {{1, "A"}, {2, "B"}, {3, "C"}};
    const auto whole = port.bookEntries();
    EXPECT_TRUE(whole.ok());
    EXPECT_EQ(whole.value.size(), 3u);
    // The same answer 1 now comes after two entries and with a reason, so the read counts as
    // failed, and the entries read so far are kept.
    book.readsBeforeFailing = 2;
    book.reason = "disk I/O error";
    const auto cut = port.bookEntries();
    EXPECT_EQ(cut.status.failure, ports::Failure::Failed);
    EXPECT_EQ(cut.status.detail, QStringLiteral("disk I/O error"));
    EXPECT_EQ(cut.value, (std::vector<ports::BookEntry>{{1, "A"}, {2, "B"}}))
        << "what was read before the failure";
}

} // namespace
