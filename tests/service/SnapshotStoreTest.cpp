// Venue snapshots on a scratch phone-book database: what is stored comes back whole, passwords
// never reach the file in the clear, identical parts are kept once, the limit drops the oldest
// unnamed ones, and a row changed in the file is refused rather than handed on.

#include "device/service/stores/SnapshotStore.h"
#include "device/api/records.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/PlanStore.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/UndoRecord.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;

namespace {

// The two passwords differ so that a failed search tells which kind of record leaked. Both are
// large on purpose: a small number such as the area password 9 would turn up in almost any file by
// chance, so only these two are searched for.
constexpr std::uint32_t BsPassword = 918273645;
constexpr std::uint32_t TerminalPassword = 827364519;

// Copies the record exactly as it lies in memory. The records built below start from {}, so a
// field that is not set is zero and the same arguments describe the same record again; the sharing
// tests rest on that.
template <typename Record> std::string bytesOf(const Record& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

SnapshotDeviceRow baseStation(const std::string& serial, std::uint32_t channel) {
    BsCfg cfg{};
    cfg.Version = 7;
    cfg.Channel = channel;
    cfg.CommPassword = BsPassword;
    cfg.AreaPassword = 9;
    cfg.IpAddress = 0x0100007F;
    return {kSnapshotBaseStation, serial, 0, "", bytesOf(cfg)};
}

// The serial and the table number both follow from the id, so no two terminals of a venue have
// equal records. The table number stays within 1 to 999: id 1000 gives 1000 % 999 + 1 = 2, and id
// 1998 comes round to 1.
SnapshotDeviceRow terminal(int id, std::uint8_t channel = 70) {
    TerminalCfg cfg{};
    const std::string serial = "HS-" + std::to_string(id);
    // No terminator is copied; the zero behind the serial comes from cfg{}.
    std::memcpy(cfg.Serial, serial.data(), serial.size());
    cfg.Id = static_cast<std::uint32_t>(id);
    cfg.CommPassword = TerminalPassword;
    cfg.Channel = channel;
    cfg.PriorityTables[0] = static_cast<std::uint16_t>(id % 999 + 1);
    cfg.PhoneBookCrc[2] = 0xBEEF;
    std::memcpy(cfg.UserName, "\xD5\xC5\xC8\xFD", 4); // GBK bytes, kept as they are
    return {kSnapshotTerminal, serial, id, "\xD5\xC5\xC8\xFD", bytesOf(cfg)};
}

// Gives the same content for the same arguments, so saving it twice means an unchanged venue. The
// base station is devices[0] and terminal 1000 + i is devices[i + 1]; tests that change one device
// count on these places. The time taken is the same in every venue, so which of two snapshots is
// older shows only in the order they were saved.
SnapshotContent venue(int terminals, const std::string& name = {}) {
    SnapshotContent c;
    c.summary.name = name;
    c.summary.taken = 1700000000;
    c.summary.operatorName = "kasse";
    // 0xFF is never part of valid UTF-8, so a serial forced through a text conversion would not
    // come back equal.
    c.devices.push_back(baseStation("BS-\xFF", 60));
    for (int i = 0; i < terminals; ++i)
        c.devices.push_back(terminal(1000 + i));
    // The first name is two GBK bytes and the second is one plain letter. The case that alters the
    // book finds its row by the stored size, so other names here change the length it must look
    // for.
    c.book = {{1, "\xC0\xEE"}, {999, "x"}};
    PlanHandsetRow h;
    h.serial = "HS-1000";
    h.deviceId = 1000;
    h.priority[0] = 12;
    // One plan with a handset and one with none, so a plan that exists but is empty has to be told
    // apart from no plan at all.
    c.plans = {{"午市", 1700000100, {h}}, {"空", 1700000200, {}}};
    return c;
}

// A file that cannot be opened reads as an empty string, and a search in that finds nothing. A
// test that expects nothing to be found must therefore first make sure the file exists.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks for the value in two forms, as the four bytes it has in memory and as decimal digits:
// BsPassword would be found as its raw word or as the text 918273645.
bool holdsWord(const std::string& bytes, std::uint32_t value) {
    const std::string word(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes.find(word) != std::string::npos || bytes.find(std::to_string(value)) != std::string::npos;
}

// Gives each test a folder of its own with the database and the key file in it. Tests may close
// and reopen the store midway, or put the three objects together themselves when they need another
// key.
class SnapshotStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qelvo-snapshots-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
        open();
    }
    // Closes before deleting, so the folder does not go while SQLite still has files open in it.
    void TearDown() override {
        close();
        fs::remove_all(dir_);
    }
    // Also serves to reopen: the same paths are used each time, so the new store finds the rows in
    // the file and the new seal finds the key the last one used. Whatever a test reads after this
    // came from disk.
    void open(std::size_t keep = kSnapshotsKept) {
        // Needed before the assignments below: replacing db_ alone would destroy the old database
        // while the old store, built on it, is still there.
        close();
        db_ = std::make_unique<PhoneBookDb>(path_, CharsetKind::Gbk);
        seal_ = std::make_unique<UndoSeal>(dir_ + "/undo.key");
        store_ = std::make_unique<SnapshotStore>(*db_, *seal_, keep);
    }
    // The store was made from the other two, so it goes first. Calling this with nothing open does
    // no harm.
    void close() {
        store_.reset();
        seal_.reset();
        db_.reset();
    }
    // A failed save is reported with the store's own words and gives id 0. It uses EXPECT because
    // gtest's ASSERT macros return without a value and do not compile in a function that returns
    // one.
    std::int64_t save(const SnapshotContent& c) {
        std::int64_t id = 0;
        EXPECT_EQ(store_->save(c, &id), SnapshotStore::Done) << store_->lastError();
        return id;
    }
    // Another program's connection to the same file.
    std::int64_t count(const std::string& sql) {
        sqlite3* other = nullptr;
        sqlite3_open(path_.c_str(), &other);
        sqlite3_stmt* stmt = nullptr;
        // Stays -1 when the query cannot be prepared or gives no row, so a misspelt table fails
        // the comparison instead of passing for an empty one.
        std::int64_t n = -1;
        if (sqlite3_prepare_v2(other, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        // Runs on the failing path too: SQLite ignores a null statement here, and a handle from
        // sqlite3_open has to be closed even when opening failed.
        sqlite3_finalize(stmt);
        sqlite3_close(other);
        return n;
    }
    // True only if the statement ran and touched at least one row. An UPDATE whose WHERE matches
    // nothing succeeds in SQLite, and a test of altered rows would then be looking at an unaltered
    // file.
    bool change(const std::string& sql) {
        sqlite3* other = nullptr;
        sqlite3_open(path_.c_str(), &other);
        const bool ok = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                        sqlite3_changes(other) > 0;
        sqlite3_close(other);
        return ok;
    }

    // Members are destroyed in reverse order, so even without close() the store would go before
    // the seal and the database it was built on.
    std::string dir_, path_;
    std::unique_ptr<PhoneBookDb> db_;
    std::unique_ptr<UndoSeal> seal_;
    std::unique_ptr<SnapshotStore> store_;
};

TEST_F(SnapshotStoreTest, ComesBackWholeAfterReopeningWithNoPasswordInTheFileOrItsWal) {
    const SnapshotContent stored = venue(3, "周五");
    const std::int64_t id = save(stored);

    // While the connection is open the pages are in the -wal; neither file holds a password.
    ASSERT_TRUE(fs::exists(path_ + "-wal"));
    for (const std::string& file : {path_, path_ + "-wal"}) {
        const std::string bytes = fileBytes(file);
        EXPECT_FALSE(holdsWord(bytes, BsPassword)) << file;
        EXPECT_FALSE(holdsWord(bytes, TerminalPassword)) << file;
    }

    // From here on everything is read by new objects, so nothing the first store kept in memory
    // can make the checks pass.
    open();
    std::vector<SnapshotSummary> listed;
    ASSERT_EQ(store_->list(listed), SnapshotStore::Done);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id);
    EXPECT_EQ(listed[0].name, "周五");
    EXPECT_EQ(listed[0].operatorName, "kasse");
    EXPECT_EQ(listed[0].taken, 1700000000);
    // One base station and three terminals.
    EXPECT_EQ(listed[0].devices, 4);
    EXPECT_EQ(listed[0].bookEntries, 2);
    EXPECT_EQ(listed[0].plans, 2);

    SnapshotContent loaded;
    ASSERT_EQ(store_->load(id, loaded), SnapshotStore::Done) << store_->lastError();
    ASSERT_EQ(loaded.devices.size(), stored.devices.size());
    for (std::size_t i = 0; i < stored.devices.size(); ++i) {
        EXPECT_EQ(loaded.devices[i].kind, stored.devices[i].kind);
        EXPECT_EQ(loaded.devices[i].serial, stored.devices[i].serial);
        EXPECT_EQ(loaded.devices[i].deviceId, stored.devices[i].deviceId);
        EXPECT_EQ(loaded.devices[i].name, stored.devices[i].name);
        // The password fields are part of these bytes, so equality means that what was sealed for
        // the file has been put back in its place.
        EXPECT_EQ(loaded.devices[i].record, stored.devices[i].record) << "passwords and all, byte for byte";
    }
    EXPECT_EQ(loaded.book, stored.book);
    ASSERT_EQ(loaded.plans.size(), 2u);
    EXPECT_EQ(loaded.plans[0].name, "午市");
    EXPECT_EQ(loaded.plans[0].saved, 1700000100);
    ASSERT_EQ(loaded.plans[0].handsets.size(), 1u);
    EXPECT_EQ(loaded.plans[0].handsets[0].priority, stored.plans[0].handsets[0].priority);
    EXPECT_TRUE(loaded.plans[1].handsets.empty()) << "an empty plan is kept as one";
    // Only one snapshot was ever saved, so the next id belongs to none.
    EXPECT_EQ(store_->load(id + 1, loaded), SnapshotStore::NotFound);
}

TEST_F(SnapshotStoreTest, AnUnchangedVenueSharesEveryPartAndOneChangedDeviceAddsItsOwn) {
    save(venue(300));
    const std::int64_t records = count("SELECT count(*) FROM snapshot_record");
    const std::int64_t parts = count("SELECT count(*) FROM snapshot_part");
    // 300 terminals and one base station, each with a record unlike the others. The figure also
    // shows that records are not merged merely for being alike.
    EXPECT_EQ(records, 301);
    save(venue(300));
    EXPECT_EQ(count("SELECT count(*) FROM snapshot_record"), records);
    EXPECT_EQ(count("SELECT count(*) FROM snapshot_part"), parts);

    SnapshotContent changed = venue(300);
    // Index 150 holds id 1149, because the base station takes index 0. Only the channel differs,
    // 88 instead of 70, which is enough to make it a new record while the other 300 are found
    // again.
    changed.devices[150] = terminal(1149, 88);
    save(changed);
    EXPECT_EQ(count("SELECT count(*) FROM snapshot_record"), records + 1);
    // The device list is cut where its devices say, so one change rewrites the small chunk around it;
    // when the changed device's own entry makes or unmakes a cut (one in 32), that chunk is two.
    EXPECT_LE(count("SELECT count(*) FROM snapshot_part"), parts + 2);
}

TEST_F(SnapshotStoreTest, TheLimitDropsTheOldestUnnamedAndWhatOnlyTheyHeld) {
    // The limit of two counts unnamed snapshots alone: the named one stays beside them, so three
    // are listed at the end.
    open(2);
    const std::int64_t named = save(venue(1, "开业"));
    std::vector<std::int64_t> ids;
    // None of these channels is 70, the one in the named snapshot, so every save brings a terminal
    // record that no other snapshot uses. What is left in the table then tells exactly whose
    // records were dropped.
    for (std::uint8_t channel : {61, 62, 63, 64}) {
        SnapshotContent c = venue(1);
        c.devices[1] = terminal(1000, channel);
        ids.push_back(save(c));
    }
    std::vector<SnapshotSummary> listed;
    ASSERT_EQ(store_->list(listed), SnapshotStore::Done);
    std::vector<std::int64_t> kept;
    for (const SnapshotSummary& s : listed)
        kept.push_back(s.id);
    // The comparison covers the order too: the listing runs from the first saved to the last.
    EXPECT_EQ(kept, (std::vector<std::int64_t>{named, ids[2], ids[3]}));
    // The base station is shared by all; the terminals of channels 61 and 62 went with their snapshots.
    EXPECT_EQ(count("SELECT count(*) FROM snapshot_record"), 1 + 3);

    ASSERT_EQ(store_->remove(ids[2]), SnapshotStore::Done);
    EXPECT_EQ(store_->remove(ids[2]), SnapshotStore::NotFound);
    // Channel 63 went with its snapshot. The base station and the terminals of channels 70 and 64
    // remain.
    EXPECT_EQ(count("SELECT count(*) FROM snapshot_record"), 1 + 2);
    SnapshotContent left;
    // Loading the survivor shows that the removal left alone the base station record both had
    // used.
    EXPECT_EQ(store_->load(ids[3], left), SnapshotStore::Done) << store_->lastError();
}

TEST_F(SnapshotStoreTest, RefusesWhatItCannotKeepAndStoresNothing) {
    // Takes the name for the first case and sets the count that every refusal must leave at 1.
    save(venue(1, "周五"));
    struct Case {
        const char* what;
        SnapshotContent content;
        SnapshotStore::Result expected;
    };
    SnapshotContent cut = venue(1);
    // One byte less than the structure is enough for the record to be refused, and the whole
    // snapshot with it.
    cut.devices[1].record.pop_back();
    SnapshotContent badName = venue(1, std::string("a\x01", 2));
    SnapshotContent longName = venue(1, std::string(65, 'n'));
    SnapshotContent badOperator = venue(1);
    badOperator.summary.operatorName = "\xFF";
    const Case cases[] = {
        {"a name kept already", venue(1, "周五"), SnapshotStore::NameTaken},
        {"a control character", badName, SnapshotStore::BadName},
        {"a name too long", longName, SnapshotStore::BadName},
        {"an operator that is not UTF-8", badOperator, SnapshotStore::BadName},
        {"a record cut short", cut, SnapshotStore::Failed},
    };
    for (const Case& c : cases) {
        std::int64_t id = 0;
        EXPECT_EQ(store_->save(c.content, &id), c.expected) << c.what;
        EXPECT_FALSE(store_->lastError().empty()) << c.what;
        EXPECT_EQ(count("SELECT count(*) FROM snapshot"), 1) << c.what;
    }

    // Without an undo key there is nowhere to seal the passwords: nothing is stored, and why is told.
    close();
    fs::create_directories(dir_ + "/blocked");
    db_ = std::make_unique<PhoneBookDb>(path_, CharsetKind::Gbk);
    // A plain file in the folder's place stops the key from being created even for root, whom
    // permission bits would not stop. The stream is a temporary, so the file is on disk before the
    // seal is made.
    std::ofstream(dir_ + "/blocked/qelvo") << "a file where the key's folder should be";
    seal_ = std::make_unique<UndoSeal>(dir_ + "/blocked/qelvo/undo.key");
    store_ = std::make_unique<SnapshotStore>(*db_, *seal_);
    std::int64_t id = 0;
    EXPECT_EQ(store_->save(venue(1), &id), SnapshotStore::NoKey);
    EXPECT_NE(store_->lastError().find("undo key"), std::string::npos) << store_->lastError();
    EXPECT_EQ(count("SELECT count(*) FROM snapshot"), 1);
}

TEST_F(SnapshotStoreTest, ARowChangedInTheFileIsRefusedAsAltered) {
    const std::int64_t first = save(venue(2, "A"));
    // The second snapshot differs in a terminal and in the book, so it has a device list of its
    // own to borrow from. What the third case moves is genuine data, merely belonging to another
    // snapshot.
    SnapshotContent other = venue(2, "B");
    other.devices[1] = terminal(1000, 99);
    other.book = {{5, "y"}};
    const std::int64_t second = save(other);
    const std::string a = std::to_string(first), b = std::to_string(second);
    // Several cases keep the row plausible: the zeroed record has its old length, and the moved
    // passwords are a real seal taken from another record. The book is picked by size: with eight
    // bytes ahead of each name, its two entries take 10 and 9 bytes, 19 together, while the other
    // snapshot's single entry takes 9.
    const struct {
        const char* what;
        std::string sql;
    } cases[] = {
        {"the name", "UPDATE snapshot SET name = 'C' WHERE id = " + a},
        {"the operator", "UPDATE snapshot SET operator = 'root' WHERE id = " + a},
        {"another snapshot's devices",
         "UPDATE snapshot SET chunks = (SELECT chunks FROM snapshot WHERE id = " + b + ") WHERE id = " + a},
        {"a record's bytes", "UPDATE snapshot_record SET record = zeroblob(length(record)) WHERE form = 2"},
        {"a record's sealed passwords",
         "UPDATE snapshot_record SET sealed = (SELECT sealed FROM snapshot_record "
         "WHERE form = 1) WHERE form = 2"},
        {"the book", "UPDATE snapshot_part SET body = x'05000000010000007A' WHERE length(body) = 19"},
    };
    for (const auto& c : cases) {
        // When the last connection closes, SQLite moves the -wal into the database file. Only then
        // is a copy of that one file complete, and only then can it be put back without an old
        // -wal being applied to it.
        close();
        fs::copy_file(path_, path_ + ".orig", fs::copy_options::overwrite_existing);
        ASSERT_TRUE(change(c.sql)) << c.what;
        open();
        SnapshotContent loaded;
        const SnapshotStore::Result result = store_->load(first, loaded);
        EXPECT_EQ(result, SnapshotStore::Altered) << c.what << ": " << store_->lastError();
        // A refused load must not hand out the devices it had read before it came to the altered
        // row.
        EXPECT_TRUE(loaded.devices.empty()) << c.what;
        close();
        // Each case starts from the unaltered file; otherwise a later one could be refused because
        // of an earlier change.
        fs::copy_file(path_ + ".orig", path_, fs::copy_options::overwrite_existing);
        open();
    }
    // Loads again from the restored file, which shows that the refusals came from the changes and
    // not from the copying.
    SnapshotContent loaded;
    EXPECT_EQ(store_->load(first, loaded), SnapshotStore::Done) << store_->lastError();

    // The same file on a console with another key cannot open it, and says so rather than "altered".
    close();
    db_ = std::make_unique<PhoneBookDb>(path_, CharsetKind::Gbk);
    seal_ = std::make_unique<UndoSeal>(dir_ + "/other.key");
    // Proves that the other key exists and works, so the NoKey below means the wrong key and not a
    // missing one.
    ASSERT_FALSE(seal_->seal("x").empty());
    store_ = std::make_unique<SnapshotStore>(*db_, *seal_);
    EXPECT_EQ(store_->load(first, loaded), SnapshotStore::NoKey);
    EXPECT_NE(store_->lastError().find("another undo key"), std::string::npos) << store_->lastError();
}

TEST_F(SnapshotStoreTest, TakesTheRosterTheBookAndThePlansAsTheDatabaseHoldsThem) {
    Roster roster(*db_, *seal_);
    PlanStore plans(*db_);
    const SnapshotContent v = venue(2);
    std::vector<RosterDevice> rows;
    for (const SnapshotDeviceRow& d : v.devices)
        rows.push_back({d.kind, d.serial, d.deviceId, d.name, d.record, 1, 2});
    // Five bytes cannot be a terminal's record. Where save() refuses a whole snapshot for such a
    // record, take() passes over the row and keeps the rest.
    rows.push_back({kSnapshotTerminal, "HS-CUT", 1500, "", "short", 1, 2});
    ASSERT_TRUE(roster.write(rows));
    ASSERT_EQ(db_->insert(7, "\xC0\xEE"), 0);
    ASSERT_EQ(plans.save("午市", v.plans[0].handsets, 1700000100), PlanStore::Done);

    SnapshotSummary summary;
    summary.name = "now";
    summary.taken = 1700000300;
    summary.operatorName = "kasse";
    std::int64_t id = 0;
    ASSERT_EQ(store_->take(roster, plans, summary, &id), SnapshotStore::Done) << store_->lastError();
    SnapshotContent loaded;
    ASSERT_EQ(store_->load(id, loaded), SnapshotStore::Done);
    ASSERT_EQ(loaded.devices.size(), 3u) << "the roster row with a record cut short is left out";
    EXPECT_EQ(loaded.devices[0].record, v.devices[0].record);
    // Entry 7 exists only in the database, while venue() has 1 and 999, so this shows where the
    // book was read from.
    EXPECT_EQ(loaded.book, (std::vector<std::pair<int, std::string>>{{7, "\xC0\xEE"}}));
    ASSERT_EQ(loaded.plans.size(), 1u);
    EXPECT_EQ(loaded.plans[0].name, "午市");
    EXPECT_EQ(loaded.summary.operatorName, "kasse");
}

} // namespace
