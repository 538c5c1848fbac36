// The roster on a scratch phone-book database: what a restart finds, what a repeat report keeps.

#include "device/service/stores/Roster.h"
#include "device/api/KvService.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "tests/support/DamagedPages.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;

namespace {

class RosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-roster-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::map<std::string, RosterDevice> readAll(Roster& roster) {
        std::map<std::string, RosterDevice> devices;
        EXPECT_TRUE(roster.read([&](const RosterDevice& d) {
            devices[d.serial] = d;
            return true;
        }));
        return devices;
    }

    std::string dir_, path_;
};

RosterDevice device(int kind, std::string serial, int id, std::int64_t heard, std::string name = {}) {
    return {kind, std::move(serial), id, std::move(name), std::string(148, '\x07'), heard, heard};
}

TEST_F(RosterTest, SurvivesReopeningAndKeepsDeviceBytes) {
    const std::string gbkName = "\xD5\xC5\xC8\xFD"; // not UTF-8: kept as it came
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        Roster roster(db);
        ASSERT_TRUE(roster.write({device(KV_ROSTER_BASE_STATION, "BS-1", 0, 100),
                                  device(KV_ROSTER_TERMINAL, "HS-\xFF", 1003, 100, gbkName)}));
    }
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db);
    auto devices = readAll(roster);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices["HS-\xFF"].name, gbkName);
    EXPECT_EQ(devices["HS-\xFF"].deviceId, 1003);
    EXPECT_EQ(devices["HS-\xFF"].record, std::string(148, '\x07'));
    // Base stations come first.
    std::vector<int> kinds;
    roster.read([&](const RosterDevice& d) {
        kinds.push_back(d.kind);
        return true;
    });
    EXPECT_EQ(kinds, (std::vector<int>{KV_ROSTER_BASE_STATION, KV_ROSTER_TERMINAL}));
}

TEST_F(RosterTest, RepeatReportKeepsFirstHeardAndTakesTheRest) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "HS-1", 1003, 100)}));
    RosterDevice again = device(KV_ROSTER_TERMINAL, "HS-1", 1004, 250, "new");
    again.firstHeard = 250;
    ASSERT_TRUE(roster.write({again}));
    // A late batch with an older time does not move last-heard back.
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "HS-1", 1004, 200, "new")}));
    const RosterDevice d = readAll(roster)["HS-1"];
    EXPECT_EQ(d.firstHeard, 100);
    EXPECT_EQ(d.lastHeard, 250);
    EXPECT_EQ(d.deviceId, 1004);
    EXPECT_EQ(d.name, "new");
}

TEST_F(RosterTest, RemoveAndBoundedSize) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, 3);
    ASSERT_TRUE(
        roster.write({device(KV_ROSTER_TERMINAL, "A", 1, 10), device(KV_ROSTER_TERMINAL, "B", 2, 20),
                      device(KV_ROSTER_TERMINAL, "C", 3, 30), device(KV_ROSTER_TERMINAL, "D", 4, 40)}));
    auto devices = readAll(roster);
    EXPECT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices.count("A"), 0u) << "the least recently heard gives way";
    ASSERT_TRUE(roster.remove(KV_ROSTER_TERMINAL, "C"));
    // The same serial of the other kind is another device.
    ASSERT_TRUE(roster.remove(KV_ROSTER_BASE_STATION, "D"));
    devices = readAll(roster);
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices.count("C"), 0u);
}

TEST_F(RosterTest, UnusableDatabaseFailsWithReason) {
    // A file that is not a database at all.
    { std::ofstream(path_) << std::string(4096, 'x'); }
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db);
    EXPECT_FALSE(roster.write({device(KV_ROSTER_TERMINAL, "A", 1, 10)}));
    EXPECT_FALSE(roster.lastError().empty());
    EXPECT_FALSE(roster.read([](const RosterDevice&) { return true; }));
}

// A disk that lost a few of the roster's pages: the read gives every row of the sound pages, in
// order, and says it is incomplete; the rebuild keeps the same rows and the roster reads whole again.
TEST_F(RosterTest, DamagedPagesGiveTheRowsLeftAndTheReason) {
    constexpr int kTerminals = 3000;
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.insert(1, "a"), 0);
        Roster roster(db);
        std::vector<RosterDevice> batch{device(KV_ROSTER_BASE_STATION, "BS-1", 0, 100),
                                        device(KV_ROSTER_BASE_STATION, "BS-2", 0, 100)};
        for (int i = 0; i < kTerminals; ++i)
            batch.push_back(
                device(KV_ROSTER_TERMINAL, "HS-" + std::to_string(10000 + i), 1000 + i % 2000, 100));
        ASSERT_TRUE(roster.write(batch));
    }
    ASSERT_FALSE(fs::exists(path_ + "-wal"));
    const qelvo::test::DamagedPages damaged = qelvo::test::damageTablePages(path_, "roster", 3);
    ASSERT_EQ(damaged.pages, 3);
    ASSERT_GT(damaged.rows, 0);
    const int sound = kTerminals + 2 - damaged.rows;

    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db);
    std::vector<std::pair<int, std::string>> seen;
    EXPECT_FALSE(roster.read([&](const RosterDevice& d) {
        seen.emplace_back(d.kind, d.serial);
        return true;
    }));
    EXPECT_NE(roster.lastError().find("read: "), std::string::npos) << roster.lastError();
    EXPECT_NE(roster.lastError().find("malformed"), std::string::npos) << roster.lastError();
    ASSERT_EQ(int(seen.size()), sound);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.front(), std::make_pair(int(KV_ROSTER_BASE_STATION), std::string("BS-1")));

    std::string kept;
    ASSERT_EQ(db.status(), kPhoneBookDamaged);
    ASSERT_EQ(db.rebuild(&kept), 0) << db.lastError();
    EXPECT_EQ(readAll(roster).size(), std::size_t(sound));
    EXPECT_TRUE(roster.lastError().empty());
}

TEST_F(RosterTest, AnotherProgramHoldingTheFileIsBusyNotBroken) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "A", 1, 10)}));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(roster.write({device(KV_ROSTER_TERMINAL, "B", 2, 20)}));
    EXPECT_TRUE(roster.lastBusy()) << roster.lastError();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "B", 2, 20)}));
    EXPECT_FALSE(roster.lastBusy());
    EXPECT_EQ(readAll(roster).size(), 2u);
}

TEST_F(RosterTest, SharesTheBookWithTheJournal) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db);
    Journal journal(db);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_BASE_STATION, "BS-1", 0, 100)}));
    JournalEntry entry;
    entry.action = KV_JOURNAL_DEVICE_STATE;
    entry.serial = "BS-1";
    entry.changes = "基站离线";
    EXPECT_NE(journal.add(entry), 0);
    EXPECT_EQ(readAll(roster).size(), 1u);
}

} // namespace
