// Shift plans on a scratch phone-book database: what is stored comes back whole, a name is replaced
// whole, a damaged row is told and never half read.

#include "device/service/stores/PlanStore.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/UndoRecord.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;

namespace {

// Saves shift plans through a PlanStore built on a PhoneBookDb, then reads them back with load and
// list and compares them with what went in. The fixture gives each test a scratch directory and a
// database path; the tests open the database themselves, so one that needs a reopening ends a
// scope first. Two helpers build handset rows and compare lists of them. One test edits the file
// through plain SQLite between two openings, and another puts a Roster on the same database.
PlanHandsetRow handset(std::string serial, int id, std::vector<std::uint16_t> priority,
                       std::vector<std::uint16_t> secondary = {}) {
    PlanHandsetRow h;
    h.serial = std::move(serial);
    h.deviceId = id;
    // std::copy overwrites elements that exist and never grows the target, so a caller must not
    // pass more entries than the row holds. {12, 40} sets the first two slots and leaves the
    // others as the row was constructed.
    std::copy(priority.begin(), priority.end(), h.priority.begin());
    std::copy(secondary.begin(), secondary.end(), h.secondary.begin());
    return h;
}

// Compares position by position, so the same rows in another order count as different. The sizes
// are checked first, which keeps b[i] in range.
bool sameRows(const std::vector<PlanHandsetRow>& a, const std::vector<PlanHandsetRow>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].serial != b[i].serial || a[i].deviceId != b[i].deviceId || a[i].priority != b[i].priority ||
            a[i].secondary != b[i].secondary)
            return false;
    return true;
}

class PlanStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/qelvo-plans-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
    }
    // Runs after the test body has ended, when its local database objects are already closed.
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_, path_;
};

TEST_F(PlanStoreTest, SurvivesReopeningWithDeviceBytesAndListsWhole) {
    // Serials are device bytes (not UTF-8); the marker and 999 are kept as the record holds them.
    const std::vector<PlanHandsetRow> lunch{handset("HS-\xFF", 1000, {1, 2, 999, 4095}, {7}),
                                            handset("HS-2", 3000, {12, 40}, {})};
    {
        // The inner scope closes this database before the next one opens, so the later checks read
        // what reached the file.
        PhoneBookDb db(path_, CharsetKind::Gbk);
        PlanStore plans(db);
        ASSERT_EQ(plans.save("午市", lunch, 1700000000), PlanStore::Done);
        ASSERT_EQ(plans.save("晚市", {lunch[1]}, 1700000100), PlanStore::Done);
    }
    PhoneBookDb db(path_, CharsetKind::Gbk);
    PlanStore plans(db);
    std::vector<PlanHandsetRow> loaded;
    ASSERT_EQ(plans.load("午市", loaded), PlanStore::Done);
    // Saved with the 0xFF serial first, the rows are expected back the other way round. Bytes
    // compare as unsigned: '2' is 0x32 and precedes 0xFF, which as a signed char would be -1 and
    // come first.
    std::vector<PlanHandsetRow> bySerial{lunch[1], lunch[0]}; // "HS-2" < "HS-\xFF"
    EXPECT_TRUE(sameRows(loaded, bySerial));
    std::vector<PlanSummary> listed;
    ASSERT_EQ(plans.list(listed), PlanStore::Done);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "午市");
    EXPECT_EQ(listed[0].handsets, 2);
    EXPECT_EQ(listed[0].saved, 1700000000);
    EXPECT_EQ(listed[1].name, "晚市");
    EXPECT_TRUE(plans.lastError().empty());
}

TEST_F(PlanStoreTest, SavingUnderANameReplacesThatPlanOnly) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    PlanStore plans(db);
    ASSERT_EQ(plans.save("午市", {handset("A", 1000, {1}), handset("B", 1001, {2})}, 1), PlanStore::Done);
    // Handset A stands in both plans with different lists, so a replacement that deleted by serial
    // alone would lose this row.
    ASSERT_EQ(plans.save("晚市", {handset("A", 1000, {5})}, 1), PlanStore::Done);
    ASSERT_EQ(plans.save("午市", {handset("B", 1001, {3})}, 2), PlanStore::Done);
    std::vector<PlanHandsetRow> lunch, dinner;
    ASSERT_EQ(plans.load("午市", lunch), PlanStore::Done);
    EXPECT_TRUE(sameRows(lunch, {handset("B", 1001, {3})})); // A's row of the old 午市 is gone
    ASSERT_EQ(plans.load("晚市", dinner), PlanStore::Done);
    EXPECT_TRUE(sameRows(dinner, {handset("A", 1000, {5})}));
}

TEST_F(PlanStoreTest, DeleteRemovesThePlanAndItsHandsets) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    PlanStore plans(db);
    ASSERT_EQ(plans.save("午市", {handset("A", 1000, {1})}, 1), PlanStore::Done);
    EXPECT_EQ(plans.remove("午市"), PlanStore::Done);
    // Starts with a row in it, so the empty check below shows that load clears its output even
    // when it finds no plan.
    std::vector<PlanHandsetRow> rows{handset("X", 1, {})};
    EXPECT_EQ(plans.load("午市", rows), PlanStore::NotFound);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(plans.remove("午市"), PlanStore::NotFound);
    // Saved again under the same name, the old handsets do not come back.
    ASSERT_EQ(plans.save("午市", {}, 2), PlanStore::Done);
    // A plan without handsets still exists: load answers Done with no rows, not NotFound.
    ASSERT_EQ(plans.load("午市", rows), PlanStore::Done);
    EXPECT_TRUE(rows.empty());
}

TEST_F(PlanStoreTest, NameRules) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"午市", true},
        {std::string(kPlanNameMaxBytes, 'a'), true},
        {"", false},
        {std::string(kPlanNameMaxBytes + 1, 'a'), false},
        {"lunch\tshift", false},
        {"a\x7F", false},
        {"\xC2\x85", false},    // U+0085, a C1 control character
        {"\xFF\xFE", false},    // not UTF-8
        {"\xE5\x8D", false},    // a cut-off sequence
        {"\xC0\xAF", false},    // an overlong '/'
        {"\xED\xA0\x80", false} // a surrogate
    };
    PhoneBookDb db(path_, CharsetKind::Gbk);
    PlanStore plans(db);
    for (const auto& c : cases) {
        EXPECT_EQ(PlanStore::validName(c.name), c.valid) << c.name;
        // Saving applies the same rule as validName, so a caller that skips the check still cannot
        // store a bad name.
        EXPECT_EQ(plans.save(c.name, {}, 1) == PlanStore::Done, c.valid) << c.name;
    }
    std::vector<PlanHandsetRow> rows;
    EXPECT_EQ(plans.load("", rows), PlanStore::NotFound);
}

TEST_F(PlanStoreTest, NameIsBoundNeverSpliced) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    PlanStore plans(db);
    // Pasted into a quoted SQL value, this text would end the statement and drop the table; the
    // next save and the listing need that table to be there.
    const std::string sly = "x'); DROP TABLE service_plan; --";
    ASSERT_EQ(plans.save(sly, {handset("A", 1000, {1})}, 1), PlanStore::Done);
    ASSERT_EQ(plans.save("午市", {}, 1), PlanStore::Done);
    std::vector<PlanSummary> listed;
    ASSERT_EQ(plans.list(listed), PlanStore::Done);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, sly); // 'x' sorts before 午
}

TEST_F(PlanStoreTest, ADamagedRowIsToldAndNothingIsHalfRead) {
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        PlanStore plans(db);
        ASSERT_EQ(plans.save("午市", {handset("A", 1000, {1}), handset("B", 1001, {2})}, 1), PlanStore::Done);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    // x'42' is the one byte of serial "B". SQLite never treats a blob as equal to text, so the row
    // matches only if serials are stored as blobs. The update leaves a two-byte priority in B's
    // row alone.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE service_plan_handset SET priority = x'0102' WHERE serial = x'42'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    PhoneBookDb db(path_, CharsetKind::Gbk);
    PlanStore plans(db);
    std::vector<PlanHandsetRow> rows;
    EXPECT_EQ(plans.load("午市", rows), PlanStore::Failed);
    // A's row is intact and sorts before B's, yet it must not be handed out either.
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(plans.lastError().find("damaged"), std::string::npos);
}

TEST_F(PlanStoreTest, SharesTheFileWithTheRoster) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    UndoSeal seal(path_ + ".undo.key");
    Roster roster(db, seal);
    PlanStore plans(db);
    ASSERT_TRUE(roster.write({{2, "HS-1", 1000, "", std::string(148, '\0'), 1, 1}}));
    ASSERT_EQ(plans.save("午市", {handset("HS-1", 1000, {3})}, 1), PlanStore::Done);
    int devices = 0;
    // The lambda counts a device and then returns true. The plan names the same serial, but its
    // handset row must not appear as a second device.
    EXPECT_TRUE(roster.read([&](const RosterDevice&) { return ++devices, true; }));
    EXPECT_EQ(devices, 1);
}

} // namespace
