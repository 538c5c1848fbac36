// The roster on a scratch phone-book database: what a restart finds, what a repeat report keeps.

#include "device/service/stores/Roster.h"
#include "device/api/KvService.h"
#include "device/api/records.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/UndoRecord.h"
#include "tests/support/DamagedPages.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;

namespace {

// Runs Roster against a real SQLite file, so the results cover what reaches the disk, what a
// second connection sees and what damage leaves behind. The fixture supplies a fresh directory, a
// database path and a sealing key; a test body opens a PhoneBookDb on the path and then a Roster
// on that database with the key. Tests that need a restart put the first pair in an inner block,
// so it is closed before the file is opened again. Free helpers build devices and records, write a
// table by raw SQL and search file bytes for passwords in the clear.
class RosterTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in the array it is given, so the template must be a writable local,
    // and dir_ copies the result before the array goes.
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-roster-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
        seal_ = std::make_unique<UndoSeal>(dir_ + "/undo.key");
    }
    // Databases and rosters are locals of the test bodies, already closed when this runs, so
    // removing the directory also takes any -wal and key files.
    void TearDown() override { fs::remove_all(dir_); }

    // Expects a complete read, yet still returns the rows it got when that fails. The map is keyed
    // by serial alone: a base station and a terminal sharing a serial would count as one entry.
    static std::map<std::string, RosterDevice> readAll(Roster& roster) {
        std::map<std::string, RosterDevice> devices;
        EXPECT_TRUE(roster.read([&](const RosterDevice& d) {
            devices[d.serial] = d;
            return true;
        }));
        return devices;
    }

    std::string dir_, path_;
    std::unique_ptr<UndoSeal> seal_;
};

// Sets first-heard and last-heard to the same time and fills the record with 148 equal bytes,
// which is enough where a test only compares the record as a whole.
RosterDevice device(int kind, std::string serial, int id, std::int64_t heard, std::string name = {}) {
    return {kind, std::move(serial), id, std::move(name), std::string(148, '\x07'), heard, heard};
}

TEST_F(RosterTest, SurvivesReopeningAndKeepsDeviceBytes) {
    const std::string gbkName = "\xD5\xC5\xC8\xFD"; // not UTF-8: kept as it came
    {
        // The block closes this roster and its database, so the rows read below can only come from
        // the file.
        PhoneBookDb db(path_, CharsetKind::Gbk);
        Roster roster(db, *seal_);
        ASSERT_TRUE(roster.write({device(KV_ROSTER_BASE_STATION, "BS-1", 0, 100),
                                  device(KV_ROSTER_TERMINAL, "HS-\xFF", 1003, 100, gbkName)}));
    }
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    auto devices = readAll(roster);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices["HS-\xFF"].name, gbkName);
    EXPECT_EQ(devices["HS-\xFF"].deviceId, 1003);
    EXPECT_EQ(devices["HS-\xFF"].record, std::string(148, '\x07'));
    // Base stations come first.
    std::vector<int> kinds;
    // Read again without readAll, whose map sorts by serial and so loses the order in which the
    // roster hands out rows.
    roster.read([&](const RosterDevice& d) {
        kinds.push_back(d.kind);
        return true;
    });
    EXPECT_EQ(kinds, (std::vector<int>{KV_ROSTER_BASE_STATION, KV_ROSTER_TERMINAL}));
}

// Traced for HS-1: the first report gives first 100, last 100; the second, at 250, moves only
// last-heard; the third, at 200, leaves it at 250. Id and name come from the newer reports.
TEST_F(RosterTest, RepeatReportKeepsFirstHeardAndTakesTheRest) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "HS-1", 1003, 100)}));
    RosterDevice again = device(KV_ROSTER_TERMINAL, "HS-1", 1004, 250, "new");
    again.firstHeard = 250;
    ASSERT_TRUE(roster.write({again}));
    // A late batch with an older time does not move last-heard back.
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "HS-1", 1004, 200, "new")}));
    // Copied out of the temporary map. Had the row been missing, operator[] would give an empty
    // device and the checks below would fail instead of crashing.
    const RosterDevice d = readAll(roster)["HS-1"];
    EXPECT_EQ(d.firstHeard, 100);
    EXPECT_EQ(d.lastHeard, 250);
    EXPECT_EQ(d.deviceId, 1004);
    EXPECT_EQ(d.name, "new");
}

TEST_F(RosterTest, RemoveAndBoundedSize) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    // The third argument caps the roster at 3 devices. Four are written in one batch, heard at 10,
    // 20, 30 and 40, so A goes and B, C and D stay.
    Roster roster(db, *seal_, 3);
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
    // Opening the bad file is not where the test looks for the failure: it has to surface in the
    // write and the read below.
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    EXPECT_FALSE(roster.write({device(KV_ROSTER_TERMINAL, "A", 1, 10)}));
    EXPECT_FALSE(roster.lastError().empty());
    // An unreadable file must not pass for an empty roster, so the read returns false and does not
    // merely deliver no rows.
    EXPECT_FALSE(roster.read([](const RosterDevice&) { return true; }));
}

// A disk that lost a few of the roster's pages: the read gives every row of the sound pages, in
// order, and says it is incomplete; the rebuild keeps the same rows and the roster reads whole again.
TEST_F(RosterTest, DamagedPagesGiveTheRowsLeftAndTheReason) {
    // At 148 bytes a record these rows hold at least 444,000 bytes, so they span many pages and
    // losing three leaves plenty to read.
    constexpr int kTerminals = 3000;
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.insert(1, "a"), 0);
        Roster roster(db, *seal_);
        std::vector<RosterDevice> batch{device(KV_ROSTER_BASE_STATION, "BS-1", 0, 100),
                                        device(KV_ROSTER_BASE_STATION, "BS-2", 0, 100)};
        // Serials run from HS-10000 to HS-12999, all of one length, so text order is number order.
        // Ids wrap after 2999, so from i = 2000 they repeat and only the serial tells rows apart.
        for (int i = 0; i < kTerminals; ++i)
            batch.push_back(
                device(KV_ROSTER_TERMINAL, "HS-" + std::to_string(10000 + i), 1000 + i % 2000, 100));
        ASSERT_TRUE(roster.write(batch));
    }
    // The damage is done to the main file. Pages left in a -wal would be read in place of the
    // damaged ones and hide it.
    ASSERT_FALSE(fs::exists(path_ + "-wal"));
    const qelvo::test::DamagedPages damaged = qelvo::test::damageTablePages(path_, "roster", 3);
    ASSERT_EQ(damaged.pages, 3);
    ASSERT_GT(damaged.rows, 0);
    // The two base stations count as well: if the damaged pages held 60 rows, 3002 - 60 = 2942
    // must come back.
    const int sound = kTerminals + 2 - damaged.rows;

    // Opened only after the damage, so no page cached from before can stand in for a lost one.
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    std::vector<std::pair<int, std::string>> seen;
    // False here means incomplete, not empty: the callback has already received the rows of the
    // sound pages.
    EXPECT_FALSE(roster.read([&](const RosterDevice& d) {
        seen.emplace_back(d.kind, d.serial);
        return true;
    }));
    EXPECT_NE(roster.lastError().find("read: "), std::string::npos) << roster.lastError();
    EXPECT_NE(roster.lastError().find("malformed"), std::string::npos) << roster.lastError();
    ASSERT_EQ(int(seen.size()), sound);
    // Pairs compare by kind and then serial, so skipping lost pages must not disturb that order.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The cast makes make_pair deduce an int, matching the element type of seen.
    EXPECT_EQ(seen.front(), std::make_pair(int(KV_ROSTER_BASE_STATION), std::string("BS-1")));

    std::string kept;
    ASSERT_EQ(db.status(), kPhoneBookDamaged);
    // The rebuild runs under the live roster, and that same object must then read whole and clear
    // its last error.
    ASSERT_EQ(db.rebuild(&kept), 0) << db.lastError();
    EXPECT_EQ(readAll(roster).size(), std::size_t(sound));
    EXPECT_TRUE(roster.lastError().empty());
}

TEST_F(RosterTest, AnotherProgramHoldingTheFileIsBusyNotBroken) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "A", 1, 10)}));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // Holds the write lock from a second connection until the ROLLBACK, so the roster's write has
    // to give up as busy.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(roster.write({device(KV_ROSTER_TERMINAL, "B", 2, 20)}));
    EXPECT_TRUE(roster.lastBusy()) << roster.lastError();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same batch goes through once the lock is gone, and a success also resets lastBusy.
    EXPECT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "B", 2, 20)}));
    EXPECT_FALSE(roster.lastBusy());
    EXPECT_EQ(readAll(roster).size(), 2u);
}

TEST_F(RosterTest, SharesTheBookWithTheJournal) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    Journal journal(db);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_BASE_STATION, "BS-1", 0, 100)}));
    JournalEntry entry;
    entry.action = KV_JOURNAL_DEVICE_STATE;
    entry.serial = "BS-1";
    entry.changes = "基站离线";
    // Journal::add returns non-zero on success, the opposite of PhoneBookDb::insert, where 0 is
    // success.
    EXPECT_NE(journal.add(entry), 0);
    EXPECT_EQ(readAll(roster).size(), 1u);
}

// A batch refused while another program writes leaves no transaction open on the book's
// connection: once that program has written and gone, the journal and the roster write again, and
// another program sees what they wrote.
TEST_F(RosterTest, ABatchMeetingABusyFileLeavesTheConnectionFree) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, *seal_);
    Journal journal(db);
    ASSERT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "A", 1, 10)}));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // The insert matters as much as the lock: once committed, it makes any older read snapshot
    // stale. A transaction left open by the refused batch could then no longer be turned into a
    // write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO phonebook (id, name) VALUES (1, x'41')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(roster.write({device(KV_ROSTER_TERMINAL, "B", 2, 20)}));
    EXPECT_TRUE(roster.lastBusy()) << roster.lastError();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    JournalEntry entry;
    entry.action = KV_JOURNAL_DEVICE_STATE;
    entry.serial = "A";
    entry.changes = "桌面机离线";
    // The journal shares the roster's connection, so it would also suffer from a transaction the
    // refused batch left open.
    EXPECT_NE(journal.add(entry), 0);
    EXPECT_TRUE(roster.write({device(KV_ROSTER_TERMINAL, "B", 2, 20)})) << roster.lastError();
    // Counts through the other connection, which sees only committed rows. A failed query gives
    // -1, so it cannot be mistaken for an empty table.
    const auto countOf = [&](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(other, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    };
    EXPECT_EQ(countOf("SELECT count(*) FROM journal"), 1);
    EXPECT_EQ(countOf("SELECT count(*) FROM roster"), 2);
    sqlite3_close(other);
}

// A file that cannot be opened yields an empty string, in which no password is found; callers must
// make sure the file exists first.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three different values without a zero byte, so zeroed fields in a record or page cannot match
// them by chance.
constexpr std::uint32_t kCommPassword = 0x5EC2E7A1, kAreaPassword = 0x7A3B9C4D, kHandsetPassword = 0x6D1F2E3C;

// Copies the struct's memory as it stands, so it suits only plain structs without pointers or
// owning members.
std::string bytesOf(const auto& cfg) {
    return std::string(reinterpret_cast<const char*>(&cfg), sizeof cfg);
}

std::string stationRecord() {
    BsCfg cfg{};
    cfg.Channel = 60;
    cfg.CommPassword = kCommPassword;
    cfg.AreaPassword = kAreaPassword;
    return bytesOf(cfg);
}

std::string handsetRecord() {
    TerminalCfg cfg{};
    std::strcpy(cfg.Serial, "HS-1");
    cfg.Id = 1000;
    cfg.CommPassword = kHandsetPassword;
    return bytesOf(cfg);
}

// The table as it was before its passwords were sealed, with rows written the way it stored them.
void writeOlderTable(const std::string& path, const std::vector<RosterDevice>& devices) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE roster (kind INTEGER NOT NULL, serial BLOB NOT NULL, device_id INTEGER "
                     "NOT NULL, name BLOB NOT NULL, record BLOB NOT NULL, first_heard INTEGER NOT NULL, "
                     "last_heard INTEGER NOT NULL, PRIMARY KEY (kind, serial))",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    for (const RosterDevice& d : devices) {
        sqlite3_stmt* put = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO roster VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &put, nullptr);
        sqlite3_bind_int(put, 1, d.kind);
        // Serial, name and record are bound as blobs because they may hold bytes that are not
        // UTF-8; SQLITE_TRANSIENT has SQLite take its own copy.
        sqlite3_bind_blob(put, 2, d.serial.data(), int(d.serial.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(put, 3, d.deviceId);
        sqlite3_bind_blob(put, 4, d.name.data(), int(d.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(put, 5, d.record.data(), int(d.record.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 6, d.firstHeard);
        sqlite3_bind_int64(put, 7, d.lastHeard);
        EXPECT_EQ(sqlite3_step(put), SQLITE_DONE);
        // Each statement is finalized before the close, since sqlite3_close refuses while any is
        // outstanding.
        sqlite3_finalize(put);
    }
    sqlite3_close(db);
}

// Looks for each word in the machine's own byte order, which is how bytesOf lays it into the
// records.
bool holdsPassword(const std::string& bytes) {
    for (const std::uint32_t word : {kCommPassword, kAreaPassword, kHandsetPassword})
        if (bytes.find(std::string(reinterpret_cast<const char*>(&word), sizeof word)) != std::string::npos)
            return true;
    return false;
}

// Written now, or kept by the console before it sealed them: either way the passwords are in
// neither the database nor its -wal while it is open, and every record reads back whole.
TEST_F(RosterTest, PasswordsAreSealedInTheFileAndItsWalAndReadBackWhole) {
    const std::vector<RosterDevice> venue{{KV_ROSTER_BASE_STATION, "BS-1", 0, "", stationRecord(), 100, 100},
                                          {KV_ROSTER_TERMINAL, "HS-1", 1000, "n", handsetRecord(), 100, 100}};
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "rows from before sealing" : "rows written now");
        // The previous pass closed its database at the end of the loop body, so the second pass
        // starts from no file and can create the older table.
        fs::remove(path_);
        if (older) {
            writeOlderTable(path_, venue);
            // Shows that the search does find passwords stored in the clear; without this, the
            // checks for their absence could pass for the wrong reason.
            ASSERT_TRUE(holdsPassword(fileBytes(path_))) << "the fixture's rows are in the clear";
        }
        PhoneBookDb db(path_, CharsetKind::Gbk);
        Roster roster(db, *seal_);
        if (!older) {
            ASSERT_TRUE(roster.write(venue));
        }
        // Read before the next write, so in the older pass these records come from the rows the
        // raw SQL stored.
        auto devices = readAll(roster);
        ASSERT_TRUE(roster.write({venue[1]})); // the -wal has pages now, whichever the start
        ASSERT_TRUE(fs::exists(path_ + "-wal"));
        // Checked while the database is still open, because closing the last connection normally
        // folds the -wal into the main file and deletes it.
        for (const std::string& file : {path_, path_ + "-wal"})
            EXPECT_FALSE(holdsPassword(fileBytes(file))) << file;
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices["BS-1"].record, stationRecord());
        EXPECT_EQ(devices["HS-1"].record, handsetRecord());
        // HS-1 has been written a second time since the first read, so this covers the replaced
        // row too.
        devices = readAll(roster);
        EXPECT_EQ(devices["HS-1"].record, handsetRecord());
    }
}

// A copy of the database with another console's undo key: the devices are all there, their
// passwords are not, and the read says so rather than handing out zeros as the venue's.
TEST_F(RosterTest, AnotherKeyOpensNoPasswordAndSaysSo) {
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        Roster roster(db, *seal_);
        ASSERT_TRUE(roster.write({{KV_ROSTER_TERMINAL, "HS-1", 1000, "n", handsetRecord(), 100, 100}}));
    }
    UndoSeal other(dir_ + "/other.key");
    ASSERT_FALSE(other.seal("x").empty()); // makes the other key
    PhoneBookDb db(path_, CharsetKind::Gbk);
    Roster roster(db, other);
    std::vector<RosterDevice> seen;
    // The device is still delivered although the read returns false; a caller that ignores the
    // result would take the zeroed password for a real one.
    EXPECT_FALSE(roster.read([&](const RosterDevice& d) {
        seen.push_back(d);
        return true;
    }));
    EXPECT_NE(roster.lastError().find("passwords"), std::string::npos) << roster.lastError();
    ASSERT_EQ(seen.size(), 1u);
    TerminalCfg read{};
    // The record is a byte string, so it is copied into a struct and not read through a cast
    // pointer.
    std::memcpy(&read, seen[0].record.data(), sizeof read);
    EXPECT_EQ(read.CommPassword, 0u);
    // The id survives the wrong key, so only the password is lost and the device can still be
    // recognised.
    EXPECT_EQ(read.Id, 1000u);
}

} // namespace
