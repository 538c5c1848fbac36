// The journal and what feeds it, on a scratch phone-book database per test: the journal's table,
// the journalled phone book, the write correlator and the restart watch with its thread.

#include "device/service/stores/Journal.h"
#include "device/api/KvService.h"
#include "device/service/stores/JournalText.h"
#include "device/service/stores/JournalledPhoneBook.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/PlanStore.h"
#include "device/service/stores/RestartWatch.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/UndoRecord.h"
#include "device/service/stores/WaitableClock.h"
#include "device/service/stores/WriteCorrelator.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;
using namespace std::chrono_literals;

namespace {

// The names are stored as GBK bytes, while the expected change texts further down are UTF-8. A
// match there shows that the journal's text went through the decoder.
const std::string Zhang = "\xD5\xC5\xC8\xFD"; // 张三 in GBK
const std::string Li = "\xC0\xEE\xCB\xC4";    // 李四

// A fixed time lets a test compare it exactly. Two entries made through Parts therefore carry the
// same time, so their order cannot be read from it.
std::string stamp() {
    return "2026-12-21 12:00:00";
}

// Outcomes the watch's thread wrote, for the test's thread to wait for.
struct Outcomes {
    void write(std::int64_t entry, const char* outcome) {
        std::lock_guard lock(mutex);
        written.emplace_back(entry, outcome);
        changed.notify_all();
    }
    /** Waits (a wide deadline, not a figure) until n outcomes were written. */
    bool waitFor(std::size_t n) {
        // The predicate is checked before sleeping and after each wake-up, so outcomes written
        // before the call count and a spurious wake-up does no harm. It returns false once 20 s
        // have passed with fewer than n.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return written.size() >= n; });
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return written.size();
    }
    // Guards written, which the watch's thread appends to while the test's thread reads its size.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::int64_t, std::string>> written;
};

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-journal-XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
    }
    // GoogleTest calls this before the fixture's members are destroyed, so db_ may still have the
    // file open. POSIX systems allow an open file to be unlinked.
    void TearDown() override { fs::remove_all(dir_); }

    // The parts as the library puts them together, over one book and a clock the test moves.
    struct Parts {
        // The writes and the book get the decoder through std::ref, so both use the one held here
        // and it has to outlive them.
        Parts(PhoneBookDb& db, ManualClock& clock)
            : journal(db), decoder("GBK"), watch(clock,
                                                 [this](std::int64_t entry, const char* outcome) {
                                                     // The journal is updated before the outcome is
                                                     // announced. Once waitFor returns, the test can
                                                     // therefore read the outcome from the journal; in
                                                     // the other order it could look too early.
                                                     journal.setOutcome(entry, outcome);
                                                     outcomes.write(entry, outcome);
                                                 }),
              writes(journal, db, watch, clock, std::ref(decoder), stamp),
              book(db, journal, std::ref(decoder), stamp) {}
        // The order of these members matters. They are built from top to bottom and destroyed in
        // reverse, so the journal and outcomes that the watch's callback uses exist before the
        // watch and are still there while it is being destroyed.
        Journal journal;
        DeviceTextDecoder decoder;
        Outcomes outcomes;
        RestartWatch watch;
        WriteCorrelator writes;
        JournalledPhoneBook book;
    };
    // Builds the database and the parts on first use and returns the same ones afterwards. A file
    // that has to exist beforehand must be prepared before the first call.
    Parts& parts() {
        if (!db_)
            db_ = std::make_unique<PhoneBookDb>(path_, CharsetKind::Gbk);
        if (!parts_)
            parts_ = std::make_unique<Parts>(*db_, clock_);
        return *parts_;
    }

    static std::vector<JournalEntry> entries(Journal& journal) {
        std::vector<JournalEntry> all;
        journal.read([&](const JournalEntry& e) {
            all.push_back(e);
            return true;
        });
        return all;
    }
    void sql(const char* statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    int count(const char* query) {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    }

    std::string dir_;
    std::string path_;
    ManualClock clock_;
    // Declared before parts_, which holds references to it, so that parts_ is destroyed first.
    std::unique_ptr<PhoneBookDb> db_;
    std::unique_ptr<Parts> parts_;
};

TEST_F(JournalTest, AnOldBookGetsItsTableInPlaceAndEntriesComeNewestFirst) {
    {
        PhoneBookDb old(path_, CharsetKind::Gbk);
        // Goes straight to PhoneBookDb and not through the journalled book, so it leaves no entry.
        // That is why two entries are expected below and not three.
        ASSERT_EQ(old.insert(5, Zhang.c_str()), 0);
    }
    Parts& p = parts();
    p.book.insert(6, "Ada");
    p.book.remove(6);

    const auto all = entries(p.journal);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].action, KV_JOURNAL_PHONEBOOK_DELETE);
    EXPECT_EQ(all[1].action, KV_JOURNAL_PHONEBOOK_ADD);
    // Both entries have the same fixed time, so the larger id is what shows that the delete came
    // later.
    EXPECT_GT(all[0].id, all[1].id);
    EXPECT_EQ(all[1].time, "2026-12-21 12:00:00");
    int id = 0;
    char name[20] = {};
    ASSERT_EQ(db_->first(&id, name), 0);
    // ID 6 was added and removed again, so the old book's row is the one left, with its GBK bytes
    // unchanged.
    EXPECT_EQ(id, 5);
    EXPECT_EQ(std::string(name), Zhang);
}

// With a limit of 5, adding entries 1 to 8 trims 1, 2 and 3, and 8 to 4 remain, newest first.
TEST_F(JournalTest, KeepsOnlyTheNewestEntriesBeyondItsLimit) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 5);
    for (int i = 1; i <= 8; ++i)
        ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, std::to_string(i), ""}), 0);
    std::vector<std::string> kept;
    for (const JournalEntry& e : entries(journal))
        kept.push_back(e.changes);
    EXPECT_EQ(kept, (std::vector<std::string>{"8", "7", "6", "5", "4"}));
}

TEST_F(JournalTest, EntriesNameTheirOperatorAndThoseOfAnOlderJournalReadAsUnknown) {
    // A journal as an older console left it: its table and no operators.
    sql("CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, action INTEGER "
        "NOT NULL, serial TEXT NOT NULL, device_id INTEGER NOT NULL, changes TEXT NOT NULL, outcome TEXT NOT "
        "NULL)");
    sql("INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES ('t', 9, '', 0, "
        "'old', '')");
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 3);
    journal.setOperator("wang@192.168.0.8");
    ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "new", ""}), 0);
    ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "own", "", "li"}), 0);
    std::vector<std::pair<std::string, std::string>> read;
    for (const JournalEntry& e : entries(journal))
        read.emplace_back(e.changes, e.operatorName);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{
                        {"own", "li"}, {"new", "wang@192.168.0.8"}, {"old", ""}}));
    // Trimmed entries take their operators with them.
    ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "4", ""}), 0);
    ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "5", ""}), 0);
    ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "6", ""}), 0);
    EXPECT_EQ(entries(journal).size(), 3u);
    EXPECT_EQ(
        count("SELECT count(*) FROM journal_operator_run WHERE last_id < (SELECT min(id) FROM journal)"), 0);
}

// Who wrote an entry is kept once for a run of ids a console takes ahead, not in a row of every
// entry; entries that others write among a console's own are theirs: another console's under its
// operator, an older console's (per-entry rows, or none) as they were or as not known, before the
// console writes again and after it closed.
TEST_F(JournalTest, OperatorsOfConsolesWritingTheSameJournalInTurnStayTheirOwn) {
    // An older file's journal, one entry named in a row of its own.
    sql("CREATE TABLE journal (id INTEGER PRIMARY KEY, time TEXT NOT NULL, action INTEGER NOT NULL, serial "
        "TEXT NOT NULL, device_id INTEGER NOT NULL, changes TEXT NOT NULL, outcome TEXT NOT NULL)");
    sql("CREATE TABLE journal_operator (entry_id INTEGER PRIMARY KEY, operator TEXT NOT NULL)");
    sql("INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES ('t', 9, '', 0, "
        "'kept', '')");
    sql("INSERT INTO journal_operator VALUES (1, 'zhao')");
    const auto older = [&](const char* changes) {
        sql((std::string(
                 "INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES ('t', "
                 "9, '', 0, '") +
             changes + "', '')")
                .c_str());
    };
    {
        PhoneBookDb book(path_, CharsetKind::Gbk);
        Journal journal(book, 100);
        journal.setOperator("wang");
        PhoneBookDb otherBook(path_, CharsetKind::Gbk);
        Journal other(otherBook, 100);
        other.setOperator("li");
        const auto add = [](Journal& j, const char* changes) {
            ASSERT_NE(j.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, changes, ""}), 0);
        };
        add(journal, "w1");
        older("o1");
        // wang's next entry cuts its run before what the older console wrote.
        add(journal, "w2");
        add(journal, "w3");
        add(other, "l1");
        add(journal, "w4");
        older("o2");
        older("o3");
        add(other, "l2");
        for (int i = 0; i < 40; ++i)
            add(journal, "w");
    }
    older("o4");
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 100);
    std::vector<std::pair<std::string, std::string>> read;
    for (const JournalEntry& e : entries(journal))
        if (e.changes != "w")
            read.emplace_back(e.changes, e.operatorName);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"o4", ""},
                                                                      {"l2", "li"},
                                                                      {"o3", ""},
                                                                      {"o2", ""},
                                                                      {"w4", "wang"},
                                                                      {"l1", "li"},
                                                                      {"w3", "wang"},
                                                                      {"w2", "wang"},
                                                                      {"o1", ""},
                                                                      {"w1", "wang"},
                                                                      {"kept", "zhao"}}));
    int named = 0;
    for (const JournalEntry& e : entries(journal))
        named += e.changes == "w" && e.operatorName == "wang";
    EXPECT_EQ(named, 40);
    EXPECT_EQ(count("SELECT count(*) FROM journal_operator"), 1) << "no rows of every entry are written";
    EXPECT_LE(count("SELECT count(*) FROM journal_operator_run"), 10);
    // The filter finds the operator wherever it is kept.
    JournalQuery query;
    query.text = "zha";
    EXPECT_EQ(journal.count(query), 1);
    query.text = "li";
    EXPECT_EQ(journal.count(query), 2);
}

// An older file's journal took its ids from sqlite_sequence, a page written at every entry: it gives
// that up in place, its rows and ids as they were. An id that comes again (another program deleted
// the newest entry) takes nothing that was kept beside the entry that had it.
TEST_F(JournalTest, AnOlderJournalGivesUpItsSequenceInPlaceAndAnIdThatComesAgainTakesNothingOld) {
    sql("CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, action INTEGER "
        "NOT NULL, serial TEXT NOT NULL, device_id INTEGER NOT NULL, changes TEXT NOT NULL, outcome TEXT NOT "
        "NULL)");
    sql("INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES ('t', 9, '', 0, "
        "'one', ''), ('t', 9, '', 0, 'two', '')");
    const UndoData undo{UndoForm::PhoneBook, "x", {}, {}};
    {
        PhoneBookDb book(path_, CharsetKind::Gbk);
        Journal journal(book, 100);
        journal.setOperator("wang");
        EXPECT_EQ(journal.add({0, "t", KV_JOURNAL_PHONEBOOK_ADD, "", 0, "three", ""}, &undo), 3);
    }
    EXPECT_EQ(
        count("SELECT count(*) FROM sqlite_schema WHERE name = 'journal' AND sql LIKE '%AUTOINCREMENT%'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_sequence WHERE name = 'journal'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    // An older console's own write goes on as before.
    sql("INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES ('t', 9, '', 0, "
        "'four', '')");
    sql("DELETE FROM journal WHERE id >= 3");

    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 100);
    EXPECT_EQ(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "again", ""}), 3);
    bool read = false;
    EXPECT_FALSE(journal.undo(3, &read));
    EXPECT_TRUE(read);
    std::vector<std::pair<std::string, std::string>> kept;
    for (const JournalEntry& e : entries(journal))
        kept.emplace_back(e.changes, e.operatorName);
    EXPECT_EQ(kept,
              (std::vector<std::pair<std::string, std::string>>{{"again", ""}, {"two", ""}, {"one", ""}}));
}

TEST_F(JournalTest, AJournalTableOfAnotherShapeTurnsTheJournalOffAndSaysSoOnce) {
    // Must run before parts(), so that the journal finds a table of its own name with other
    // columns already in place.
    sql("CREATE TABLE journal (id INTEGER PRIMARY KEY, note TEXT)");
    Parts& p = parts();
    std::vector<std::string> reports;
    p.journal.setFailureReporter([&](const std::string& why) { reports.push_back(why); });

    EXPECT_EQ(db_->status(), 0) << "the book itself is sound";
    // Three changes and a read follow. The book's calls still return 0 and take effect, the read
    // returns false, and the reporter is called once for all of them.
    EXPECT_EQ(p.book.insert(7, "Q"), 0);
    EXPECT_EQ(p.book.insert(8, "R"), 0);
    EXPECT_EQ(p.book.remove(7), 0);
    int id = 0;
    char name[20] = {};
    ASSERT_EQ(db_->first(&id, name), 0);
    EXPECT_EQ(id, 8);
    EXPECT_FALSE(p.journal.read([](const JournalEntry&) { return true; }));
    ASSERT_EQ(reports.size(), 1u);
    // takeProblem hands the problem over and clears it, so the second call returns nothing. Taking
    // it does not re-arm the reporter either: the insert of ID 9 brings no second report.
    const auto problem = p.journal.takeProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, JournalProblem::Kind::ForeignTable);
    EXPECT_FALSE(p.journal.takeProblem()) << "told once";
    p.book.insert(9, "S");
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenIsToldOnceWithItsReason) {
    Parts& p = parts();
    // Creates the journal table, which has to exist before a trigger can be put on it.
    p.book.insert(1, "A");
    sql("CREATE TRIGGER refuse BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT, 'no room for it'); END");
    EXPECT_EQ(p.book.insert(2, "B"), 0) << "the change goes on without its entry";
    EXPECT_EQ(p.book.insert(3, "C"), 0);
    const auto problem = p.journal.takeProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, JournalProblem::Kind::Unwritable);
    // The trigger's own message must reach the detail, so that whoever reads the problem learns
    // the cause and not just that a write failed.
    EXPECT_NE(problem->detail.find("no room for it"), std::string::npos) << problem->detail;
    EXPECT_FALSE(p.journal.takeProblem());
    EXPECT_EQ(db_->nameOf(3).name, std::optional<std::string>("C"));
}

// A write refused after the entry's row went in (its undo record, the trim of the oldest) rolls the
// entry back: add must say 0, not the id the row had for a moment.
TEST_F(JournalTest, AnEntryWhoseTransactionIsRefusedAfterItsRowIsNotReportedAsStored) {
    // Each case names a trigger that refuses a later step of the same transaction, after the
    // entry's own row has gone in.
    struct Case {
        const char* name;
        const char* trigger;
        bool withUndo;
    };
    const Case cases[] = {
        {"its undo record", "BEFORE INSERT ON journal_undo", true},
        {"the trim of the oldest", "BEFORE DELETE ON journal", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh database. The -wal and -shm files belong to the old one
        // and must go with it. Removing a file that does not exist is no error, so the first round
        // passes too.
        fs::remove(path_);
        fs::remove(path_ + "-wal");
        fs::remove(path_ + "-shm");
        PhoneBookDb book(path_, CharsetKind::Gbk);
        // The limit of 1 makes the second add trim the first entry, which is what fires the delete
        // trigger in the second case.
        Journal journal(book, 1);
        const UndoData undo{UndoForm::PhoneBook, "before", "after", ""};
        ASSERT_EQ(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "first", ""}), 1);
        // Installed after the first add, which goes through untouched and leaves the tables in
        // place for the trigger.
        sql((std::string("CREATE TRIGGER refuse ") + c.trigger +
             " BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                .c_str());
        // The undo record is passed just in the case that tests it. In the other case nothing is
        // written to journal_undo, so the trim is the one step that can be refused.
        EXPECT_EQ(journal.add({0, "t", KV_JOURNAL_PHONEBOOK_EDIT, "", 0, "second", ""},
                              c.withUndo ? &undo : nullptr),
                  0);
        const std::vector<JournalEntry> kept = entries(journal);
        ASSERT_EQ(kept.size(), 1u) << "nothing of the refused write is kept";
        EXPECT_EQ(kept.front().changes, "first");
        // The first entry has id 1, so 2 is the id the refused row would have had. No undo record
        // may be left under it.
        EXPECT_FALSE(journal.undo(2));
        const auto problem = journal.takeProblem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, JournalProblem::Kind::Unwritable);
        EXPECT_NE(problem->detail.find("refused here"), std::string::npos) << problem->detail;
    }
}

// Runs five actions of different kinds and checks that each gives exactly one entry, whose text
// compares the names before the action with those after it.
TEST_F(JournalTest, PhoneBookActionsSayWhatChanged) {
    Parts& p = parts();
    JournalledPhoneBook& book = p.book;
    book.insert(5, Zhang.c_str());
    book.insert(9, "Bo");

    // An edit is a bracketed delete and insert in one group: one entry.
    book.beginAction(KV_JOURNAL_PHONEBOOK_EDIT);
    book.beginUpdate();
    book.remove(5);
    book.insert(5, Li.c_str());
    book.endUpdate();
    book.endAction();
    // Bracketed calls outside a group: still one entry.
    book.beginAction(KV_JOURNAL_PHONEBOOK_AUTO_ADD);
    // ID 9 is removed and put back under the same name, so its net change is nothing and the entry
    // lists ID 12 alone.
    book.remove(9);
    book.insert(9, "Bo");
    book.insert(12, "Cy");
    book.endAction();
    // Called outside any action, it still makes a single entry, with one line for each of the
    // three names removed. ID 5 appears under its edited name.
    book.removeAll();

    const auto all = entries(p.journal);
    ASSERT_EQ(all.size(), 5u);
    // Listed newest first, so the actions above match from the bottom up. The device id is set for
    // the actions that touched a single ID; the auto-add, which touched 9 and 12, and the delete
    // of all have 0.
    const struct {
        int action;
        int deviceId;
        const char* changes;
    } expected[] = {
        {KV_JOURNAL_PHONEBOOK_DELETE_ALL, 0,
         "ID 5: 李四 -> (已删除)\nID 9: Bo -> (已删除)\nID 12: Cy -> (已删除)"},
        {KV_JOURNAL_PHONEBOOK_AUTO_ADD, 0, "ID 12: (无) -> Cy"},
        {KV_JOURNAL_PHONEBOOK_EDIT, 5, "ID 5: 张三 -> 李四"},
        {KV_JOURNAL_PHONEBOOK_ADD, 9, "ID 9: (无) -> Bo"},
        {KV_JOURNAL_PHONEBOOK_ADD, 5, "ID 5: (无) -> 张三"},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].action, expected[i].action) << i;
        EXPECT_EQ(all[i].deviceId, expected[i].deviceId) << i;
        EXPECT_EQ(all[i].changes, expected[i].changes) << i;
        EXPECT_EQ(all[i].outcome, kSaved) << i;
    }
}

// Watches the file through a second connection, which sees committed rows only. The count it reads
// therefore tells when the entry was really stored.
TEST_F(JournalTest, AnActionsEntryIsStoredWithItsGroupOrNotAtAll) {
    Parts& p = parts();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    const auto journalRows = [&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(other, "SELECT count(*) FROM journal", -1, &stmt, nullptr);
        const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    };
    p.book.insert(1, "x"); // makes the table
    ASSERT_EQ(journalRows(), 1);

    // Another program sees the change and its entry together, at the group's end.
    p.book.beginAction(KV_JOURNAL_PHONEBOOK_IMPORT);
    ASSERT_EQ(p.book.beginUpdate(), 0);
    p.book.insert(5, "A");
    // The group's transaction is still open, so the other connection sees the old count.
    EXPECT_EQ(journalRows(), 1);
    ASSERT_EQ(p.book.endUpdate(), 0);
    EXPECT_EQ(journalRows(), 2) << "the entry was stored with the group, before the action ended";
    p.book.endAction();
    // Ending the action must not write a second entry for a group that has already been stored.
    EXPECT_EQ(journalRows(), 2);
    sqlite3_close(other);

    // A group that is not stored takes its entry with it; the failure is recorded on its own.
    p.book.beginAction(KV_JOURNAL_PHONEBOOK_IMPORT);
    p.book.beginUpdate();
    p.book.insert(6, "B");
    p.book.insert(7, nullptr); // refused by the book: the whole group rolls back
    p.book.endUpdate();
    p.book.endAction();
    const auto all = entries(p.journal);
    // The three are the first insert, the stored import and the failed one. The failed group's own
    // entry was rolled back with it, so its failure has to be written separately afterwards.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].outcome, kSaveFailed);
    EXPECT_EQ(all[1].outcome, kSaved);
    // ID 6 was accepted before ID 7 was refused, yet it is gone too, because the group is stored
    // whole or not at all.
    EXPECT_FALSE(db_->nameOf(6).name);
}

// The journal's tables may first be needed inside a group that is then not stored: they go with the
// group, and every later entry must find them made again, with their undo records.
TEST_F(JournalTest, TheFirstEntryInsideAGroupThatIsNotStoredLeavesTheJournalWorking) {
    for (const bool groupStored : {false, true}) {
        SCOPED_TRACE(groupStored);
        parts_.reset();
        db_.reset();
        fs::remove(path_);
        Parts& p = parts();
        ASSERT_EQ(p.book.beginUpdate(), 0);
        p.book.insert(6, "B");
        if (!groupStored)
            p.book.insert(7, nullptr); // refused by the book: the group rolls back
        p.book.endUpdate();

        EXPECT_EQ(p.book.insert(1, "A"), 0);
        p.book.beginAction(KV_JOURNAL_PHONEBOOK_IMPORT);
        ASSERT_EQ(p.book.beginUpdate(), 0);
        p.book.insert(2, "C");
        ASSERT_EQ(p.book.endUpdate(), 0);
        p.book.endAction();
        EXPECT_FALSE(p.journal.takeProblem());

        const auto all = entries(p.journal);
        ASSERT_EQ(all.size(), groupStored ? 3u : 2u);
        EXPECT_EQ(all[0].action, KV_JOURNAL_PHONEBOOK_IMPORT);
        EXPECT_EQ(all[1].changes, "ID 1: (无) -> A");
        bool read = false;
        EXPECT_TRUE(p.journal.undo(all[0].id, &read)) << "the undo table was made again too";
        EXPECT_TRUE(read);
    }
}

TEST_F(JournalTest, ABusyTryThatIsRetriedAndStoredIsNotAFailure) {
    Parts& p = parts();
    p.book.insert(1, "x");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the
    // book's next beginUpdate meets a locked file.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    p.book.beginAction(KV_JOURNAL_PHONEBOOK_DELETE);
    EXPECT_EQ(p.book.beginUpdate(), kPhoneBookBusy);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The retry happens inside the same action. The action stays open after a busy answer and
    // forgets it once the group is stored.
    ASSERT_EQ(p.book.beginUpdate(), 0);
    p.book.remove(1);
    ASSERT_EQ(p.book.endUpdate(), 0);
    p.book.endAction();
    const auto all = entries(p.journal);
    // One entry for the first insert and one for the delete; the busy try leaves none.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].changes, "ID 1: x -> (已删除)");
    EXPECT_EQ(all[0].outcome, kSaved);
}

// Builds a configuration from the three values the tests vary. The other fields are equal in every
// result, so they do not show up as changes when two of these are compared.
BsCfg bs(std::uint32_t channel, std::uint32_t password, const char* ip) {
    BsCfg cfg{};
    cfg.Channel = channel;
    cfg.CommPassword = password;
    cfg.AreaPassword = 3;
    inet_pton(AF_INET, ip, &cfg.IpAddress);
    return cfg;
}

// The watch's own thread gives the outcomes, moved along by the test's clock.
TEST_F(JournalTest, ABaseStationWriteWaitsThirtySecondsForItsReturn) {
    Parts& p = parts();
    const BsCfg before = bs(60, 111, "192.168.1.10");
    const BsCfg after = bs(61, 222, "192.168.1.11");
    const auto sent = [] { return true; };
    EXPECT_TRUE(p.writes.bsWrite("BS-A", &before, after, sent));
    EXPECT_TRUE(p.writes.bsWrite("BS-B", &before, before, sent));
    EXPECT_FALSE(p.writes.bsWrite("BS-C", nullptr, after, [] { return false; }));
    p.watch.returned("BS-X"); // never written: nothing to say

    clock_.advance(1500ms);
    p.watch.returned("BS-A"); // the service took it again after its hold
    ASSERT_TRUE(p.outcomes.waitFor(1));
    clock_.advance(28s);
    EXPECT_EQ(entries(p.journal)[1].outcome, ""); // BS-B: 29.5 s
    clock_.advance(500ms);
    ASSERT_TRUE(p.outcomes.waitFor(2));
    EXPECT_EQ(p.watch.watching(), 0u);

    const auto all = entries(p.journal);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].serial, "BS-A");
    EXPECT_EQ(all[2].changes, "频道: 60 -> 61\n通讯密码: 已修改\nIP地址: 192.168.1.10 -> 192.168.1.11");
    EXPECT_EQ(all[2].outcome, kBsSeenAgain);
    EXPECT_EQ(all[1].changes, "无改动");
    EXPECT_EQ(all[1].outcome, kBsNotSeen);
    EXPECT_EQ(all[0].outcome, kNotSent);
    EXPECT_NE(all[0].changes.find("频道: ? -> 61"), std::string::npos);
    // No password value is ever written down.
    for (const JournalEntry& e : all)
        EXPECT_EQ(e.changes.find("222"), std::string::npos);
}

TEST_F(JournalTest, AReturnHandedOverBeforeTheWriteIsWatchedStillCounts) {
    Parts& p = parts();
    // The base station came back as soon as the write had left, before it was handed to the watch.
    p.writes.bsWrite("BS-A", nullptr, bs(61, 1, "10.0.0.2"), [&] {
        clock_.advance(2s);
        p.watch.returned("BS-A");
        return true;
    });
    ASSERT_TRUE(p.outcomes.waitFor(1));
    EXPECT_EQ(entries(p.journal)[0].outcome, kBsSeenAgain);

    // A return from before a later write does not answer it.
    p.writes.bsWrite("BS-A", nullptr, bs(62, 1, "10.0.0.2"), [] { return true; });
    clock_.advance(31s);
    ASSERT_TRUE(p.outcomes.waitFor(2));
    EXPECT_EQ(entries(p.journal)[0].outcome, kBsNotSeen);
}

// The receive thread only hands over: it is never held up by an outcome being written.
TEST_F(JournalTest, AReturnIsTakenWhileTheWatchIsWriting) {
    ManualClock clock;
    std::promise<void> writing;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Makes the callback block on its first call only. A second set_value on the same promise
    // would throw.
    std::atomic<bool> first{true};
    RestartWatch watch(clock, [&](std::int64_t, const char*) {
        // Only the first outcome is held up; BS-B's own follows once it is released.
        if (!first.exchange(false))
            return;
        writing.set_value();
        released.wait(); // a journal write held up by another program
    });
    watch.watch("BS-A", 1, clock.now());
    watch.watch("BS-B", 2, clock.now());
    clock.advance(2s);
    watch.returned("BS-A");
    // Returns once the watch's thread is inside the callback, so the next hand-over is sure to
    // meet a watch that is busy writing.
    writing.get_future().wait();
    // Run on another thread, so that a hand-over that blocks shows up as a timeout and does not
    // hang the test.
    auto handOver = std::async(std::launch::async, [&] { watch.returned("BS-B"); });
    // An EXPECT lets the test go on to the release after a failure. Leaving here would destroy
    // handOver, whose destructor waits for a call that might itself be waiting for that release.
    EXPECT_EQ(handOver.wait_for(20s), std::future_status::ready);
    release.set_value();
}

TEST_F(JournalTest, TheFourCopiesOfATerminalWriteAreOneEntryWithTheVerdict) {
    Parts& p = parts();
    TerminalCfg before{};
    std::strcpy(before.Serial, "HS-1");
    before.Id = 1001;
    before.Channel = 60;
    before.CommPassword = 123456;
    std::memcpy(before.UserName, Zhang.data(), Zhang.size());
    TerminalCfg after = before;
    after.Channel = 70;
    after.CommPassword = 654321;
    std::memcpy(after.UserName, Li.data(), Li.size());
    after.PriorityTables[0] = 4;
    after.PriorityTables[1] = 9;

    p.writes.rememberTerminal(before); // forgotten before the writes
    for (int copy = 0; copy < 4; ++copy) {
        p.writes.terminalWrite(nullptr, after, [] { return true; });
        clock_.advance(400ms);
    }
    EXPECT_EQ(p.writes.setOutcome(KV_JOURNAL_TERMINAL_WRITE, "HS-1", "设置失败。"), 0);
    EXPECT_NE(p.writes.setOutcome(KV_JOURNAL_TERMINAL_WRITE, "HS-1", "设置成功。"), 0); // closed already
    p.writes.terminalWrite(nullptr, after, [] { return true; }); // a new apply sequence: a new entry

    const auto all = entries(p.journal);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].serial, "HS-1");
    EXPECT_EQ(all[1].deviceId, 1001);
    EXPECT_EQ(all[1].changes,
              "用户名: 张三 -> 李四\n频道: 60 -> 70\n通讯密码: 已修改\n优先服务桌台列表: - -> 4,9");
    EXPECT_EQ(all[1].outcome, "设置失败。");
    EXPECT_EQ(all[0].outcome, "");
}

TEST_F(JournalTest, ADownloadIsOneEntryWithItsHandsetVerdicts) {
    Parts& p = parts();
    p.book.insert(5, "A");
    p.book.insert(6, "B");
    for (int tick = 0; tick < 16; ++tick) {
        p.writes.phoneBookBlock(tick / 4, [] { return true; });
        clock_.advance(200ms);
    }
    EXPECT_EQ(p.writes.setOutcome(KV_JOURNAL_DOWNLOAD, "", "2 成功 / 1 失败，失败 ID：1002"), 0);
    const auto all = entries(p.journal);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].action, KV_JOURNAL_DOWNLOAD);
    EXPECT_EQ(all[0].changes, "通讯录: 2 条");
    EXPECT_EQ(all[0].outcome, "2 成功 / 1 失败，失败 ID：1002");
}

} // namespace

namespace {

// A raw connection of another program on the same file.
struct OtherProgram {
    explicit OtherProgram(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~OtherProgram() { sqlite3_close(db); }
    // Reports failure as a bool and not through an ASSERT, so the caller decides whether it
    // matters.
    bool exec(const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Gives the first column of the first row, or -1 when the statement fails or has no row.
    // Callers can thus catch a failed query with a simple range check.
    std::int64_t number(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    }
    sqlite3* db = nullptr;
};

} // namespace

// The oldest entries go several at once, and what is read is the newest up to the limit all the
// same; an entry's undo record goes with it.
TEST_F(JournalTest, TheOldestGoInStepsWhileReadsShowTheNewestUpToTheLimit) {
    constexpr int Limit = 800; // a step of 2
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, Limit);
    const UndoData undo{UndoForm::PhoneBook, "b", "a", "", "", 0};
    OtherProgram other(path_);
    for (int i = 1; i <= Limit + 5; ++i) {
        ASSERT_NE(journal.add({0, "t", KV_JOURNAL_PHONEBOOK_EDIT, "", 0, std::to_string(i), ""}, &undo), 0);
        if (i < Limit)
            continue;
        SCOPED_TRACE(i);
        const std::vector<JournalEntry> read = entries(journal);
        ASSERT_EQ(read.size(), std::size_t(Limit));
        EXPECT_EQ(read.front().changes, std::to_string(i));
        EXPECT_EQ(read.back().changes, std::to_string(i - Limit + 1));
        const std::int64_t rows = other.number("SELECT count(*) FROM journal");
        EXPECT_GE(rows, Limit);
        EXPECT_LT(rows, Limit + 2);
        EXPECT_EQ(other.number("SELECT count(*) FROM journal_undo"), rows);
    }
}

// The window reads pages through this query: newest first after the page before, the filter over
// time, device as shown, changes as shown (lines joined by "; ") and outcome, ASCII letters folded.
TEST_F(JournalTest, APageReadFiltersLikeTheWindowAndGoesOnAfterThePageBefore) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 5);
    const JournalEntry written[] = {
        {0, "2026-12-21 12:00:00", KV_JOURNAL_PHONEBOOK_EDIT, "", 5, "ID 5: 张三 -> 李四", "已保存"},
        {0, "2026-12-21 12:01:00", KV_JOURNAL_TERMINAL_WRITE, "HS-1", 1001,
         "频道: 60 -> 70\n通讯密码: 已修改", "设置失败。"},
        {0, "2026-12-21 12:02:00", KV_JOURNAL_DOWNLOAD, "", 0, "通讯录: 2 条", "1 成功 / 1 失败"},
        {0, "2026-12-21 12:03:00", KV_JOURNAL_BATCH, "", 0, "频道 -> 70\nHS-1: 成功 100%_\\", "1 成功"},
    };
    for (const JournalEntry& e : written)
        ASSERT_NE(journal.add(e), 0);
    const auto ids = [&](JournalQuery query) {
        std::vector<std::int64_t> got;
        EXPECT_TRUE(journal.readPage(query, [&](const JournalEntry& e) {
            got.push_back(e.id);
            return true;
        }));
        if (query.limit == 0 && query.beforeId == 0) { // a count leaves the page aside
            EXPECT_EQ(journal.count(query), std::optional<std::int64_t>(std::int64_t(got.size())));
        }
        return got;
    };
    using Ids = std::vector<std::int64_t>;
    const struct {
        const char* text;
        std::vector<int> actions;
        Ids expected;
    } cases[] = {
        {"", {}, {4, 3, 2, 1}},
        {"hs-1", {}, {4, 2}},   // the serial, in either case
        {"1 / id 10", {}, {2}}, // the device as shown
        {"ID 5", {}, {1}},      // the ID without a serial, and in the changes
        {"70; 通讯", {}, {2}},  // across a line's end, as shown
        {"失败", {}, {3, 2}},   // outcome
        {"12:02", {}, {3}},     // time
        {"100%_\\", {}, {4}},   // LIKE's own characters taken literally
        {"%", {}, {4}},
        {"nothing", {KV_JOURNAL_DOWNLOAD}, {3}}, // the actions whose names the window matched
        {"李四", {}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JournalQuery query;
        query.text = c.text;
        query.actions = c.actions;
        EXPECT_EQ(ids(query), c.expected);
    }

    JournalQuery page;
    page.limit = 2;
    EXPECT_EQ(ids(page), (Ids{4, 3}));
    page.beforeId = 3;
    EXPECT_EQ(ids(page), (Ids{2, 1}));
    JournalQuery cut;
    cut.beforeId = 3;
    cut.limit = 1;
    cut.changesCut = 2;
    std::string changes;
    journal.readPage(cut, [&](const JournalEntry& e) {
        changes = e.changes;
        return true;
    });
    EXPECT_EQ(changes, "频道") << "cut at a character, not a byte";

    // Past the limit only the newest count, as a whole read shows them.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "more", ""}), 0);
    EXPECT_EQ(ids({}), (Ids{7, 6, 5, 4, 3}));
    JournalQuery old;
    old.text = "ID 5";
    EXPECT_EQ(ids(old), Ids{});
}

// A search skips the long texts of bulk runs whose trigrams cannot hold its text; whatever this
// journal or another program writes into them afterwards must still be found.
TEST_F(JournalTest, ASearchFindsTheLongTextsOfEntriesWrittenAfterItFirstRan) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 50);
    std::string lines;
    for (int i = 0; i < 120; ++i)
        lines += "SIMDT" + std::to_string(10000 + i) + ": 成功\n";
    const auto longText = [&](const std::string& tail) { return lines + tail; };
    const auto found = [&](const std::string& text) {
        JournalQuery query;
        query.text = text;
        std::vector<std::int64_t> ids;
        EXPECT_TRUE(journal.readPage(query, [&](const JournalEntry& e) {
            ids.push_back(e.id);
            return true;
        }));
        EXPECT_EQ(journal.count(query), std::optional<std::int64_t>(std::int64_t(ids.size()))) << text;
        return ids;
    };
    using Ids = std::vector<std::int64_t>;
    const std::int64_t first =
        journal.add({0, "t", KV_JOURNAL_BATCH, "", 0, longText("needle-A\nlast"), "done"});
    journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "short needle-S", ""});
    EXPECT_EQ(found("NEEDLE-a"), Ids{first});
    EXPECT_EQ(found("needle-Z"), Ids{});
    EXPECT_EQ(found("needle-A; last"), Ids{first}) << "across a line's end, as shown";

    const std::int64_t second = journal.add({0, "t", KV_JOURNAL_BATCH, "", 0, longText("needle-B"), ""});
    EXPECT_EQ(found("needle-B"), Ids{second});
    ASSERT_TRUE(journal.setOutcome(second, "needle-E"));
    EXPECT_EQ(found("needle-E"), Ids{second});
    ASSERT_TRUE(journal.rewrite(first, 0, longText("needle-C"), "done"));
    EXPECT_EQ(found("needle-C"), Ids{first});
    EXPECT_EQ(found("needle-A"), Ids{});

    OtherProgram other(path_);
    ASSERT_TRUE(
        other.exec("INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES ('t', 11, "
                   "'', 0, '" +
                   longText("needle-D") + "', '')"));
    EXPECT_EQ(found("needle-D").size(), 1u);
    EXPECT_EQ(found("SIMDT10119").size(), 3u);
}

// A search reads only the runs of ids whose summaries may hold its text: every entry that holds it,
// in whichever run and by whichever of its texts, written before or after the first search or by
// another program, must still be found, and pages must go on across the runs in order.
TEST_F(JournalTest, ASearchFindsEveryMatchWhicheverRunOfIdsItLiesIn) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 2000);
    journal.setOperator("staff");
    using Ids = std::vector<std::int64_t>;
    const auto found = [&](const std::string& text, std::vector<int> actions = {}) {
        JournalQuery query;
        query.text = text;
        query.actions = std::move(actions);
        Ids ids;
        EXPECT_TRUE(journal.readPage(query, [&](const JournalEntry& e) {
            ids.push_back(e.id);
            return true;
        }));
        EXPECT_EQ(journal.count(query), std::optional<std::int64_t>(std::int64_t(ids.size()))) << text;
        return ids;
    };
    // 900 entries over several runs, each of the texts a search looks at holding a needle once.
    for (int i = 1; i <= 900; ++i) {
        JournalEntry e{0,
                       "2026-12-21 12:00:00",
                       KV_JOURNAL_TERMINAL_WRITE,
                       "SIMDT" + std::to_string(10000 + i % 50),
                       i % 50,
                       "频道: 60 -> 70",
                       "设置成功。"};
        if (i == 3)
            e.serial = "NEEDLE-SERIAL";
        if (i == 200)
            e.deviceId = 4242;
        if (i == 333)
            e.changes = "用户名: a -> needle-changes\n频道: 60 -> 70";
        if (i == 600)
            e.outcome = "needle-outcome";
        if (i == 700)
            e.time = "2026-12-21 needle-time";
        if (i == 800)
            e.operatorName = "needle-operator";
        if (i == 850)
            e.action = KV_JOURNAL_DOWNLOAD;
        ASSERT_EQ(journal.add(e), i);
    }
    const struct {
        const char* text;
        std::vector<int> actions;
        Ids expected;
    } cases[] = {
        {"needle-serial", {}, {3}},
        {"ID 4242", {}, {200}},
        {"needle-changes; 频道", {}, {333}},
        {"NEEDLE-OUTCOME", {}, {600}},
        {"needle-time", {}, {700}},
        {"needle-operator", {}, {800}},
        {"zzz", {KV_JOURNAL_DOWNLOAD}, {850}},
        {"nothing at all", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(found(c.text, c.actions), c.expected);
    }
    // A text many runs hold, read a page at a time: every match, newest first, none twice.
    Ids paged;
    JournalQuery page;
    page.text = "SIMDT10007";
    page.limit = 7;
    for (bool more = true; more;) {
        more = false;
        journal.readPage(page, [&](const JournalEntry& e) {
            paged.push_back(e.id);
            page.beforeId = e.id;
            more = true;
            return true;
        });
    }
    Ids expected;
    for (int i = 900; i >= 1; --i)
        if (i % 50 == 7)
            expected.push_back(i);
    EXPECT_EQ(paged, expected);

    // Written by this journal after the first search: a new entry, a late outcome, a rewrite.
    const std::int64_t late = journal.add({0, "t", KV_JOURNAL_DEVICE_STATE, "", 0, "new-needle", ""});
    ASSERT_TRUE(journal.setOutcome(journal.add({0, "t", KV_JOURNAL_BS_WRITE, "BS-9", 0, "x", ""}),
                                   "重新连接-needle"));
    ASSERT_TRUE(journal.rewrite(10, 10, "rewritten-needle", "设置成功。"));
    EXPECT_EQ(found("new-needle"), Ids{late});
    EXPECT_EQ(found("重新连接-needle"), Ids{late + 1});
    EXPECT_EQ(found("rewritten-needle"), Ids{10});
    EXPECT_EQ(found("DEVICE_STATE", {KV_JOURNAL_DEVICE_STATE}), Ids{late});

    // Another program's rows, ids far from the journal's own, on both sides.
    OtherProgram other(path_);
    for (const char* id : {"-300", "5000000"})
        ASSERT_TRUE(other.exec(std::string("INSERT INTO journal VALUES (") + id +
                               ", 't', 9, '', 0, 'foreign-needle', '')"));
    EXPECT_EQ(found("foreign-needle"), (Ids{5000000, -300}));
}

TEST_F(JournalTest, ARowWithAForeignIdNeitherTrimsTheRealEntriesNorStopsTheJournal) {
    // After 5,000,000 the next id would be 5,000,001, so a trim by distance in ids would wipe out
    // the real entries. After INT64_MAX there is no next id at all.
    const std::int64_t foreignIds[] = {5'000'000, INT64_MAX};
    for (const std::int64_t foreign : foreignIds) {
        SCOPED_TRACE(foreign);
        fs::remove(path_);
        PhoneBookDb book(path_, CharsetKind::Gbk);
        Journal journal(book, 5);
        std::vector<std::string> reports;
        journal.setFailureReporter([&](const std::string& why) { reports.push_back(why); });
        for (int i = 1; i <= 3; ++i)
            ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "real" + std::to_string(i), ""}), 0);
        OtherProgram other(path_);
        // VALUES without column names fills the table in column order, so this line depends on the
        // journal having exactly these seven columns.
        ASSERT_TRUE(other.exec("INSERT INTO journal VALUES (" + std::to_string(foreign) +
                               ", 't', 9, '', 0, 'foreign', '')"));
        for (int i = 4; i <= 6; ++i)
            EXPECT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "real" + std::to_string(i), ""}), 0);

        // The newest five by age: the oldest real entry went, nothing else.
        std::vector<std::string> kept;
        for (const JournalEntry& e : entries(journal))
            kept.push_back(e.changes);
        // Seven rows were added against a limit of 5, so real1 and real2 are gone. The foreign row
        // keeps the place in which it was added, between real3 and real4, whatever its id.
        EXPECT_EQ(kept, (std::vector<std::string>{"real6", "real5", "real4", "foreign", "real3"}));
        // The streamed part is evaluated only when the check fails, that is when reports has a
        // first element.
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
}

TEST_F(JournalTest, AJournalWriteWaitsForAnotherProgramHoldingTheFile) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    // Sets up the journal's table before the lock is taken, so the second add has just its own
    // entry to write.
    ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "first", ""}), 0);
    std::vector<std::string> reports;
    journal.setFailureReporter([&](const std::string& why) { reports.push_back(why); });

    // The other program holds the write lock a little while, as a second console storing its
    // own change does, and lets go.
    std::promise<void> holding;
    std::thread other([&] {
        OtherProgram program(path_);
        program.exec("BEGIN IMMEDIATE");
        holding.set_value();
        std::this_thread::sleep_for(300ms);
        program.exec("COMMIT");
    });
    // Without this wait the add could finish before the other program has the lock, and the test
    // would prove nothing.
    holding.get_future().wait();
    // Called while the lock is held. It has to wait out the 300 ms and then store the entry,
    // without reporting a failure.
    const std::int64_t id = journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "second", ""});
    other.join();
    EXPECT_NE(id, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(entries(journal).size(), 2u);
}

// Two consoles on a new file: the one that makes its tables second meets the other's lock, and
// waits for it as every journal write does, where one try would leave its whole run unrecorded.
TEST_F(JournalTest, TheStoresMakeTheirTablesOfANewFileWhileAnotherConsoleHoldsIt) {
    struct Store {
        const char* name;
        // The store's first use on the book: whether it worked, and what it said when it did not.
        std::function<bool(PhoneBookDb&, std::string& said)> firstUse;
    };
    const Store stores[] = {
        {"journal",
         [](PhoneBookDb& book, std::string& said) {
             Journal journal(book);
             journal.setFailureReporter([&](const std::string& why) { said = why; });
             return journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "x", ""}) != 0;
         }},
        {"roster",
         [](PhoneBookDb& book, std::string& said) {
             UndoSeal seal(std::string{}); // a one-byte record holds no password to seal
             Roster roster(book, seal);
             const bool ok = roster.write({{KV_ROSTER_TERMINAL, "HS-1", 1001, "n", "r", 1, 2}});
             said = roster.lastBusy() ? roster.lastError() : std::string();
             return ok;
         }},
        {"plans",
         [](PhoneBookDb& book, std::string& said) {
             PlanStore plans(book);
             const PlanStore::Result result = plans.save("午市", {}, 1);
             said = result == PlanStore::Busy ? plans.lastError() : std::string();
             return result == PlanStore::Done;
         }},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.name);
        for (const bool pastTheWait : {false, true}) {
            fs::remove(path_);
            PhoneBookDb book(path_, CharsetKind::Gbk);
            ASSERT_EQ(book.status(), 0); // the book's own table is made; the store's are not
            std::promise<void> holding;
            std::promise<void> letGo;
            std::thread other([&] {
                OtherProgram program(path_);
                program.exec("BEGIN IMMEDIATE");
                holding.set_value();
                // A moment of several of the book's busy timeouts, well inside the stores' wait.
                if (!pastTheWait)
                    std::this_thread::sleep_for(600ms);
                else
                    letGo.get_future().wait();
                program.exec("ROLLBACK");
            });
            holding.get_future().wait();
            std::string said;
            const bool ok = store.firstUse(book, said);
            if (pastTheWait)
                letGo.set_value();
            other.join();
            EXPECT_EQ(ok, !pastTheWait) << said;
            EXPECT_EQ(said.find("locked") != std::string::npos, pastTheWait) << said;
        }
    }
}

// A book this user may only read: what the journal is asked to write goes unrecorded, and the
// operator is told so once, whether or not the file holds a journal yet.
TEST_F(JournalTest, AReadOnlyBookIsToldAsUnrecordedWithOrWithoutAJournal) {
    // Root writes whatever the mode says, so the book is opened as an ordinary user.
    constexpr uid_t kNobody = 65534;
    for (const bool withJournal : {false, true}) {
        SCOPED_TRACE(withJournal);
        const std::string folder = dir_ + (withJournal ? "/with" : "/without");
        const std::string path = folder + "/phonebook.sqlite";
        fs::create_directories(folder);
        {
            PhoneBookDb book(path, CharsetKind::Gbk);
            ASSERT_EQ(book.insert(1, "A"), 0);
            if (withJournal) {
                ASSERT_NE(Journal(book).add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "x", ""}), 0);
            }
        }
        if (geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                ASSERT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        const auto openAsUser = [&] {
            if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                std::_Exit(3);
            PhoneBookDb book(path, CharsetKind::Gbk);
            Journal journal(book);
            std::vector<std::string> said;
            journal.setFailureReporter([&](const std::string& why) { said.push_back(why); });
            const JournalEntry entry{0, "t", KV_JOURNAL_TERMINAL_WRITE, "HS-1", 1001, "频道: 60 -> 61", ""};
            const bool unrecorded = journal.add(entry) == 0 && journal.add(entry) == 0;
            const std::optional<JournalProblem> problem = journal.takeProblem();
            const bool told = said.size() == 1 && said[0].find("read-only") != std::string::npos && problem &&
                              problem->kind == JournalProblem::Kind::Unwritable;
            if (book.status() != kPhoneBookReadOnly || !unrecorded || !told) {
                std::fprintf(stderr, "status %d, unrecorded %d, told %zu: %s\n", book.status(), unrecorded,
                             said.size(), said.empty() ? "" : said[0].c_str());
                std::_Exit(1);
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(openAsUser(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(JournalTest, ADamagedJournalPageLeavesTheBookReadable) {
    {
        PhoneBookDb book(path_, CharsetKind::Gbk);
        Journal journal(book);
        ASSERT_EQ(book.insert(5, Zhang.c_str()), 0);
        ASSERT_EQ(book.insert(6, "Bo"), 0);
        // 300 entries of 200 characters make over 60,000 bytes of text, many times SQLite's
        // default page of 4096 bytes.
        for (int i = 0; i < 300; ++i)
            journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, std::string(200, 'x'), ""});
    }
    std::int64_t root = 0;
    std::int64_t pageSize = 0;
    {
        OtherProgram other(path_);
        // Moves everything from the write-ahead log into the main file and empties the log. A page
        // still in the log would be read from there, and the damage to the main file would go
        // unseen.
        ASSERT_TRUE(other.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        root = other.number("SELECT rootpage FROM sqlite_master WHERE name = 'journal'");
        pageSize = other.number("PRAGMA page_size");
    }
    // Page 1 holds the file header and the schema, so damage there would hit the whole database
    // and not the journal alone. The check also catches the -1 of a failed query.
    ASSERT_GT(root, 1);
    {
        // 16 bytes of damage over the head of the journal's root page; the book's pages are untouched.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers its pages from 1. With a page size of 4096, page 3 starts at byte 8192.
        file.seekp((root - 1) * pageSize);
        file.write("\xde\xad\xbe\xef\xde\xad\xbe\xef\xde\xad\xbe\xef\xde\xad\xbe\xef", 16);
    }

    PhoneBookDb book(path_, CharsetKind::Gbk);
    // Opening the file finds the damage, but the names can still be walked and counted below.
    // Damage to the journal must not take the book away from its reader.
    EXPECT_EQ(book.status(), kPhoneBookDamaged) << book.problem();
    int id = 0;
    char name[20] = {};
    ASSERT_EQ(book.first(&id, name), 0) << book.lastError();
    EXPECT_EQ(id, 5);
    EXPECT_EQ(std::string(name), Zhang);
    ASSERT_EQ(book.next(&id, name), 0);
    EXPECT_EQ(id, 6);
    // A result other than 0 ends the walk after the last name.
    EXPECT_NE(book.next(&id, name), 0);
    EXPECT_EQ(book.count(), 2);
    // Nothing is written into the damaged file, the journal included; the journal says why once.
    EXPECT_EQ(book.insert(7, "Cy"), kPhoneBookDamaged);
    {
        Journal journal(book);
        EXPECT_EQ(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "x", ""}), 0);
        const auto problem = journal.takeProblem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, JournalProblem::Kind::FileDamaged);
    }

    // The rebuild keeps the old file beside the new one, which holds the book and what of the
    // journal could still be read, and takes changes again.
    std::string kept;
    ASSERT_EQ(book.rebuild(&kept), 0) << book.lastError();
    EXPECT_TRUE(fs::is_regular_file(kept));
    // rfind with position 0 tests for a prefix: the damaged file is kept under the database's own
    // path with an added ending.
    EXPECT_EQ(kept.rfind(path_ + ".damaged-", 0), 0u) << kept;
    EXPECT_EQ(book.status(), 0) << book.problem();
    EXPECT_EQ(book.count(), 2);
    EXPECT_EQ(book.nameOf(5).name, std::optional<std::string>(Zhang));
    EXPECT_EQ(book.insert(7, "Cy"), 0);
    Journal journal(book);
    EXPECT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "after", ""}), 0);
    EXPECT_EQ(entries(journal).front().changes, "after");
    // Opens the same file a second time, so the result comes from what is on disk and not from the
    // state of the object that rebuilt it.
    PhoneBookDb again(path_, CharsetKind::Gbk);
    EXPECT_EQ(again.status(), 0);
}

// What undoing an entry needs is copied with the entry, and only where the entry survived: an undo
// record left without its entry would be taken by the next entry that gets its id.
TEST_F(JournalTest, ARebuildKeepsTheUndoRecordsOfTheEntriesThatSurvivedAndNoOthers) {
    constexpr int Entries = 300;
    {
        PhoneBookDb book(path_, CharsetKind::Gbk);
        Journal journal(book);
        ASSERT_EQ(book.insert(5, Zhang.c_str()), 0);
        for (int i = 1; i <= Entries; ++i) {
            // Puts the entry's number into its undo record, so that a record attached to the wrong
            // entry after the rebuild can be recognised.
            const UndoData undo{UndoForm::PhoneBook, "before " + std::to_string(i), "after", ""};
            // The ids must run from 1 to 300 in step with i, since the checks below use the id to
            // work out the expected record.
            ASSERT_EQ(
                journal.add({0, "t", KV_JOURNAL_PHONEBOOK_EDIT, "", 0, std::string(200, 'x'), ""}, &undo), i);
        }
    }
    std::int64_t page = 0;
    std::int64_t pageSize = 0;
    {
        OtherProgram other(path_);
        ASSERT_TRUE(other.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        // The journal's last leaf, which holds its newest entries: their ids are given out again.
        page = other.number("SELECT max(pageno) FROM dbstat WHERE name = 'journal' AND pagetype = 'leaf'");
        pageSize = other.number("PRAGMA page_size");
    }
    // Also stops the test when the dbstat query fails, for instance in an SQLite built without
    // that table: number() then gives -1.
    ASSERT_GT(page, 1);
    {
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * pageSize);
        file.write("\xde\xad\xbe\xef\xde\xad\xbe\xef\xde\xad\xbe\xef\xde\xad\xbe\xef", 16);
    }

    PhoneBookDb book(path_, CharsetKind::Gbk);
    ASSERT_EQ(book.status(), kPhoneBookDamaged) << book.problem();
    std::string damaged;
    ASSERT_EQ(book.rebuild(&damaged), 0) << book.lastError();
    Journal journal(book);
    std::vector<std::int64_t> kept;
    for (const JournalEntry& e : entries(journal))
        kept.push_back(e.id);
    ASSERT_FALSE(kept.empty());
    const std::int64_t newest = *std::max_element(kept.begin(), kept.end());
    // Makes sure the damage really cost the newest entries. Had entry 300 survived, no lost id
    // would be given out again and the last check would prove nothing.
    ASSERT_LT(newest, Entries) << "the damaged page took the newest entries with it";
    for (std::int64_t id = 1; id <= Entries; ++id) {
        const bool survived = std::find(kept.begin(), kept.end(), id) != kept.end();
        const std::optional<UndoData> undo = journal.undo(id);
        // Checked in both directions: a surviving entry must still have its undo record, and a
        // lost one must not have left its record behind.
        EXPECT_EQ(undo.has_value(), survived) << "entry " << id;
        if (undo && survived) {
            EXPECT_EQ(undo->before, "before " + std::to_string(id));
        }
    }
    // The next entry takes the id of a lost one and keeps nothing of it.
    const std::int64_t next = journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, "after", ""});
    // Confirms that the new entry got the id of a lost one. It was added without undo data, so
    // anything undo() found under that id would be a leftover.
    ASSERT_EQ(next, newest + 1);
    EXPECT_FALSE(journal.undo(next));
}
