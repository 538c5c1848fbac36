// What the journal keeps for undoing its entries: device records with sealed passwords, exact name
// bytes of book changes, and older journals that kept nothing.

#include "device/api/KvService.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/JournalledPhoneBook.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/RestartWatch.h"
#include "device/service/stores/UndoRecord.h"
#include "device/service/stores/WaitableClock.h"
#include "device/service/stores/WriteCorrelator.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace qelvo::svc;

namespace {

const std::string Zhang = "\xD5\xC5\xC8\xFD"; // 张三 in GBK
const std::string Li = "\xC0\xEE\xCB\xC4";    // 李四
// Both passwords have nine digits, which makes a chance match in the database file unlikely when
// holdsWord searches for them.
constexpr std::uint32_t OldPassword = 987654321;
constexpr std::uint32_t NewPassword = 123456789;

std::string stamp() {
    return "2026-12-21 12:00:00";
}

// Starts from an all-zero record: the name is copied without a terminator and relies on the zeros
// after it, and the priority list ends after its one table.
TerminalCfg terminal(std::uint8_t channel, std::uint32_t password) {
    TerminalCfg cfg{};
    std::strcpy(cfg.Serial, "HS-1");
    cfg.Id = 1001;
    cfg.Channel = channel;
    cfg.CommPassword = password;
    std::memcpy(cfg.UserName, Zhang.data(), Zhang.size());
    cfg.PriorityTables[0] = 5;
    return cfg;
}

// A file that cannot be opened gives an empty string, so a -wal that does not exist passes as
// holding no password.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks for the value in two forms: its four bytes in the machine's own order, as a raw record
// would hold them, and its decimal digits, as a text column would.
bool holdsWord(const std::string& bytes, std::uint32_t value) {
    const std::string word(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes.find(word) != std::string::npos || bytes.find(std::to_string(value)) != std::string::npos;
}

// Gives each test its own temporary folder. The database and the objects on top of it are built by
// parts() on first use, so a test can prepare the file beforehand, or drop both, change the file
// and have the next parts() call open it afresh.
class JournalUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qelvo-undo-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
        // The config folder is not created here; making the key has to create it too.
        keyFile_ = dir_ + "/config/undo.key";
    }
    void TearDown() override {
        // The parts hold on to the database, so they go first; the folder is removed once nothing
        // has its files open.
        parts_.reset();
        db_.reset();
        fs::remove_all(dir_);
    }

    // Members are built in the order they are declared, whatever the initializer list says. The
    // journal, decoder, seal and watch must therefore stay above writes and book, which are handed
    // references or pointers to them.
    struct Parts {
        Parts(PhoneBookDb& db, WaitableClock& clock, const std::string& keyFile)
            : journal(db), decoder("GBK"), seal(keyFile), watch(clock, [](std::int64_t, const char*) {}),
              writes(journal, db, watch, clock, std::ref(decoder), stamp, &seal),
              book(db, journal, std::ref(decoder), stamp) {
            // The stamp covers the entry's id, so the journal calls back with that id instead of
            // taking a finished stamp. The lambda holds this, so a Parts must stay at its address,
            // which the unique_ptr sees to.
            journal.setUndoStamp([this](std::int64_t id, UndoData& undo) { tagUndo(id, undo, seal); });
        }
        Journal journal;
        DeviceTextDecoder decoder;
        UndoSeal seal;
        RestartWatch watch;
        WriteCorrelator writes;
        JournalledPhoneBook book;
    };
    // Reset parts_ and db_ together, parts_ first: an old Parts kept after db_ is replaced would
    // still refer to the closed database.
    Parts& parts() {
        if (!db_)
            db_ = std::make_unique<PhoneBookDb>(path_, CharsetKind::Gbk);
        if (!parts_)
            parts_ = std::make_unique<Parts>(*db_, WaitableClock::steady(), keyFile_);
        return *parts_;
    }
    /** What undo of entry id is handed, as the library's C function opens it: checked, then opened. */
    DeviceUndo opened(std::int64_t id, UndoSeal* seal = nullptr) {
        std::optional<UndoData> data = parts().journal.undo(id);
        DeviceUndo undo;
        if (!data) {
            undo.problem = UndoProblem::NotRecorded;
            return undo;
        }
        // A test may pass another seal to play a console with a different key or none.
        UndoSeal& key = seal ? *seal : parts().seal;
        undo.problem = checkUndo(id, *data, key, &undo.detail);
        // Only a record that passed the check is opened. Otherwise the result carries the problem
        // and its detail with the records left at their defaults, which is why tests find a
        // password of 0 there.
        return undo.problem == UndoProblem::None ? openDeviceUndo(*data, key) : undo;
    }
    // Returning false ends the reading after the first entry, so this relies on the journal
    // handing out the newest first. An empty journal gives 0.
    std::int64_t newestId() {
        std::int64_t id = 0;
        parts().journal.read([&](const JournalEntry& e) {
            id = e.id;
            return false;
        });
        return id;
    }

    std::string dir_, path_, keyFile_;
    std::unique_ptr<PhoneBookDb> db_;
    std::unique_ptr<Parts> parts_;
};

} // namespace

// A device write of either form: both records come back byte for byte, and none of its passwords
// (a base station has four, all distinct here) is in the database or its -wal in the clear.
class SealedWriteTest : public JournalUndoTest, public ::testing::WithParamInterface<UndoForm> {};

TEST_P(SealedWriteTest, KeepsBothRecordsWithThePasswordsSealedAwayFromTheDatabase) {
    constexpr std::uint32_t OldArea = 246813579, NewArea = 864209753;
    const bool station = GetParam() == UndoForm::BaseStation;
    Parts& p = parts();
    // Channel and password both change, so before and after cannot be mistaken for each other when
    // they are compared below.
    const TerminalCfg before = terminal(60, OldPassword);
    const TerminalCfg after = terminal(70, NewPassword);
    BsCfg bsBefore{}, bsAfter{};
    bsBefore.Channel = 60;
    bsBefore.CommPassword = OldPassword;
    bsBefore.AreaPassword = OldArea;
    bsAfter = bsBefore;
    bsAfter.Channel = 70;
    bsAfter.CommPassword = NewPassword;
    bsAfter.AreaPassword = NewArea;
    if (station)
        p.writes.bsWrite("BS-A", &bsBefore, bsAfter, [] { return true; });
    else
        p.writes.terminalWrite(&before, after, [] { return true; });
    const std::int64_t id = newestId();

    const std::optional<UndoData> data = p.journal.undo(id);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->form, GetParam());
    DeviceUndo undo = opened(id);
    ASSERT_EQ(undo.problem, UndoProblem::None) << undo.detail;
    // The whole records are compared as bytes, so a password not put back in its place, or any
    // other field lost on the way, fails the test.
    if (station) {
        EXPECT_EQ(std::memcmp(&undo.bsBefore, &bsBefore, sizeof bsBefore), 0);
        EXPECT_EQ(std::memcmp(&undo.bsAfter, &bsAfter, sizeof bsAfter), 0);
    } else {
        EXPECT_EQ(std::memcmp(&undo.terminalBefore, &before, sizeof before), 0);
        EXPECT_EQ(std::memcmp(&undo.terminalAfter, &after, sizeof after), 0);
    }

    // The key was made on first need, for its owner alone; no password is in the file in the clear.
    struct stat st {};
    ASSERT_EQ(::stat(keyFile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The database is closed before its files are read, so that what SQLite still had to write is
    // in them. If closing removes the -wal, it reads as empty.
    parts_.reset();
    db_.reset();
    for (const std::string& file : {path_, path_ + "-wal"}) {
        const std::string bytes = fileBytes(file);
        for (std::uint32_t password : {OldPassword, NewPassword, OldArea, NewArea})
            EXPECT_FALSE(holdsWord(bytes, password)) << file << " holds " << password;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SealedWriteTest, ::testing::Values(UndoForm::Terminal, UndoForm::BaseStation),
                         [](const ::testing::TestParamInfo<UndoForm>& info) {
                             // GoogleTest builds the test's name from this text and accepts only
                             // letters, digits and underscores in it.
                             return std::string(info.param == UndoForm::BaseStation ? "BaseStation"
                                                                                    : "Terminal");
                         });

TEST_F(JournalUndoTest, SealedPasswordsDoNotOpenWithoutTheirKey) {
    Parts& p = parts();
    BsCfg before{}, after{};
    before.Channel = 60;
    before.CommPassword = OldPassword;
    before.AreaPassword = 3;
    after = before;
    after.Channel = 61;
    after.CommPassword = NewPassword;
    p.writes.bsWrite("BS-A", &before, after, [] { return true; });
    const std::int64_t id = newestId();
    // Shows first that the record opens with its own key, so that the refusals below can only come
    // from the other seals.
    ASSERT_EQ(opened(id).problem, UndoProblem::None);

    // A copy of the database on another console: its own key, or none at all.
    UndoSeal other(dir_ + "/other/undo.key");
    // Sealing makes a key where there is none, while opening does not. Without this step the other
    // console would have no key at all and would repeat the last case below.
    ASSERT_FALSE(other.seal("x").empty()); // makes the other key
    DeviceUndo wrongKey = opened(id, &other);
    EXPECT_EQ(wrongKey.problem, UndoProblem::SealUnavailable);
    // The detail sets a foreign key apart from a missing one, as both give the same problem code.
    EXPECT_NE(wrongKey.detail.find("another undo key"), std::string::npos) << wrongKey.detail;
    EXPECT_EQ(wrongKey.bsBefore.CommPassword, 0u);
    UndoSeal none(dir_ + "/none/undo.key");
    const DeviceUndo noKey = opened(id, &none);
    EXPECT_EQ(noKey.problem, UndoProblem::SealUnavailable);
    EXPECT_FALSE(fs::exists(dir_ + "/none/undo.key")); // opening never makes a key
}

// A key that cannot be made or read leaves the writes journalled, but their records untagged and
// without passwords, so not to be undone; the first such trouble is handed out once, with its
// reason, for the console to tell.
TEST_F(JournalUndoTest, AnUndoKeyThatCannotBeHadIsToldOnceAndItsWritesCannotBeUndone) {
    struct Case {
        const char* name;
        // A function rather than a fixed path, because the folder is known only when the test runs
        // and the obstacle has to be set up after the previous case's was removed.
        std::function<std::string(const std::string& dir)> place; // the key file's path, set up
        const char* reason;
    };
    const Case cases[] = {
        {"no place for it", [](const std::string&) { return std::string(); }, "HOME"},
        {"a folder in its place",
         [](const std::string& dir) {
             // A folder takes the key file's own name, so the path exists but can be neither read
             // nor written as a file.
             fs::create_directories(dir + "/config/undo.key");
             return dir + "/config/undo.key";
         },
         "undo.key"},
        {"a file others may read",
         [](const std::string& dir) {
             fs::create_directories(dir + "/config");
             std::ofstream(dir + "/config/undo.key", std::ios::binary) << std::string(32, 'k');
             // 0644 lets group and others read the file. The key is then refused for its
             // permissions, although it could be read.
             fs::permissions(dir + "/config/undo.key", fs::perms(0644));
             return dir + "/config/undo.key";
         },
         "others may access it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parts_.reset();
        db_.reset();
        // The folder or file left by the previous case would otherwise decide this case's outcome.
        // The database goes as well, so that the ids and entries start anew.
        fs::remove_all(dir_ + "/config");
        fs::remove(path_);
        fs::remove(path_ + "-wal");
        keyFile_ = c.place(dir_);
        Parts& p = parts();
        // The key is fetched only when a write needs it, so building the seal on a bad path
        // reports nothing yet.
        EXPECT_FALSE(p.seal.takeProblem()) << "nothing to tell before a write";
        const TerminalCfg before = terminal(60, OldPassword);
        const TerminalCfg after = terminal(70, NewPassword);
        p.writes.terminalWrite(&before, after, [] { return true; });
        const std::int64_t id = newestId();
        ASSERT_NE(id, 0) << "the write is journalled all the same";

        const std::optional<std::string> problem = p.seal.takeProblem();
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        // The same two records swapped make a second real change that needs the key again. Its
        // failure must not bring the problem up a second time.
        p.writes.terminalWrite(&after, before, [] { return true; });
        EXPECT_FALSE(p.seal.takeProblem()) << "told once";

        const std::optional<UndoData> data = p.journal.undo(id);
        ASSERT_TRUE(data);
        // With no key there is neither a stamp nor a box of passwords, so this field stays empty.
        // The record itself is kept, which is why the result below is Unauthenticated and not
        // NotRecorded.
        EXPECT_TRUE(data->sealed.empty());
        const DeviceUndo undo = opened(id);
        EXPECT_EQ(undo.problem, UndoProblem::Unauthenticated);
        EXPECT_EQ(undo.terminalBefore.CommPassword, 0u);
    }
}

// Every record is stamped under the undo key over all of it and its entry: whatever is changed in
// the file afterwards, the record is refused as altered, never handed on; one without its stamp (an
// older console's) is refused as unauthenticated.
TEST_F(JournalUndoTest, ARecordChangedInTheFileIsRefused) {
    struct Case {
        const char* name;
        const char* sql; // ?1: the terminal write's entry, ?2: the book change's
        UndoProblem terminal;
        UndoProblem book;
    };
    // SQLite's substr counts from 1: the first change replaces byte 37 and leaves the rest, and
    // substr(sealed, 45) drops the first 44 bytes, which are the stamp. Cases naming only ?1 leave
    // the book change as it was, hence None for it. The move shifts both tables alike, so only the
    // id under the stamp gives it away.
    const Case cases[] = {
        {"nothing changed", "SELECT 1", UndoProblem::None, UndoProblem::None},
        {"a byte of the before record",
         "UPDATE journal_undo SET before = substr(before, 1, 36) || x'C8' || substr(before, 38) "
         "WHERE entry_id IN (?1, ?2)",
         UndoProblem::Altered, UndoProblem::Altered},
        {"the after record",
         "UPDATE journal_undo SET after = (SELECT before FROM journal_undo WHERE entry_id = ?1) "
         "WHERE entry_id = ?1",
         UndoProblem::Altered, UndoProblem::None},
        {"another entry's sealed passwords",
         "UPDATE journal_undo SET sealed = (SELECT sealed FROM journal_undo WHERE entry_id = ?1 - 1) "
         "WHERE entry_id = ?1",
         UndoProblem::Altered, UndoProblem::None},
        {"the record's form", "UPDATE journal_undo SET form = 1 WHERE entry_id IN (?1, ?2)",
         UndoProblem::Altered, UndoProblem::Altered},
        {"the entry's device", "UPDATE journal SET serial = 'HS-2' WHERE id IN (?1, ?2)",
         UndoProblem::Altered, UndoProblem::Altered},
        {"the entry's action", "UPDATE journal SET action = 1 WHERE id IN (?1, ?2)", UndoProblem::Altered,
         UndoProblem::Altered},
        {"moved to another entry",
         "UPDATE journal_undo SET entry_id = entry_id + 100 WHERE entry_id IN (?1, ?2); "
         "UPDATE journal SET id = id + 100 WHERE id IN (?1, ?2)",
         UndoProblem::Altered, UndoProblem::Altered},
        {"its stamp taken off",
         "UPDATE journal_undo SET sealed = substr(sealed, 45) WHERE entry_id IN (?1, ?2)",
         UndoProblem::Unauthenticated, UndoProblem::Unauthenticated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parts_.reset();
        db_.reset();
        // The database is made anew for each case but the key file stays, so the seal built after
        // the edit can still verify stamps made before it.
        fs::remove(path_);
        fs::remove(path_ + "-wal");
        Parts& p = parts();
        // The case that borrows sealed passwords takes them from entry ?1 - 1, so this write must
        // come directly before the one under test.
        p.writes.terminalWrite(nullptr, terminal(50, OldPassword),
                               [] { return true; }); // an earlier entry, for its box
        const TerminalCfg before = terminal(60, OldPassword);
        p.writes.terminalWrite(&before, terminal(70, NewPassword), [] { return true; });
        std::int64_t write = newestId();
        ASSERT_EQ(p.book.insert(5, Zhang.c_str()), 0);
        std::int64_t change = newestId();
        // The edit is made through a separate connection with the console's own closed, so that
        // the parts built afterwards must read the changed rows from the file.
        parts_.reset();
        db_.reset();

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // sqlite3_exec takes no bound values, so the ids are put into the text. With a write of id
        // 2 and a change of id 3, IN (?1, ?2) becomes IN (2, 3).
        const std::string sql =
            std::regex_replace(std::regex_replace(c.sql, std::regex("\\?1"), std::to_string(write)),
                               std::regex("\\?2"), std::to_string(change));
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        // That case adds 100 to both ids, so the lookups have to follow. It is picked out by its
        // name, which must go on starting with "moved".
        if (std::string(c.name).starts_with("moved")) {
            write += 100;
            change += 100;
        }

        const DeviceUndo undo = opened(write);
        EXPECT_EQ(undo.problem, c.terminal) << undo.detail;
        if (c.terminal != UndoProblem::None) {
            EXPECT_EQ(undo.terminalBefore.CommPassword, 0u);
        }
        // A book change has no passwords to open, so it is only checked. Its own expected result
        // shows that damage to the terminal's record does not spill over to it.
        std::optional<UndoData> book = parts().journal.undo(change);
        ASSERT_TRUE(book);
        std::string why;
        EXPECT_EQ(checkUndo(change, *book, parts().seal, &why), c.book) << why;
    }
}

TEST_F(JournalUndoTest, AWriteWhoseBeforeWasUnknownSaysSo) {
    Parts& p = parts();
    // The record is kept although there is no earlier state to go back to, so the answer is
    // BeforeUnknown and not NotRecorded.
    p.writes.terminalWrite(nullptr, terminal(70, NewPassword), [] { return true; });
    EXPECT_EQ(opened(newestId()).problem, UndoProblem::BeforeUnknown);
}

TEST_F(JournalUndoTest, ABookActionKeepsTheExactNameBytesOfEveryIdItTouched) {
    Parts& p = parts();
    ASSERT_EQ(p.book.insert(5, Zhang.c_str()), 0);
    // The action encloses the update, and both must be closed before the entry is looked up.
    // Removing and reinserting ID 5 inside it folds into one change, from its name before the
    // action to its name after it. The first insert stands outside and has an entry of its own.
    p.book.beginAction(KV_JOURNAL_PHONEBOOK_IMPORT);
    ASSERT_EQ(p.book.beginUpdate(), 0);
    p.book.remove(5);
    p.book.insert(5, Li.c_str());
    p.book.insert(6, "Ada");
    ASSERT_EQ(p.book.endUpdate(), 0);
    p.book.endAction();

    std::optional<UndoData> data = p.journal.undo(newestId());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->form, UndoForm::PhoneBook);
    std::string why;
    ASSERT_EQ(checkUndo(newestId(), *data, p.seal, &why), UndoProblem::None) << why;
    // For a phone book the before field holds the whole encoded list, with both sides of each
    // change in it.
    const auto changes = decodeBookChanges(data->before);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ((*changes)[0].id, 5);
    EXPECT_EQ((*changes)[0].before.name, std::optional(Zhang));
    EXPECT_EQ((*changes)[0].after.name, std::optional(Li));
    EXPECT_EQ((*changes)[1].id, 6);
    EXPECT_FALSE((*changes)[1].before.name);
    EXPECT_EQ((*changes)[1].after.name, std::optional<std::string>("Ada"));
}

TEST_F(JournalUndoTest, AFailedBookGroupKeepsNoUndoAndAnOlderJournalReadsAsNotRecorded) {
    {
        // A journal written before undo records were kept: its table alone.
        sqlite3* db = nullptr;
        // The file is made with plain SQLite before parts() is first called, so the console's code
        // meets an existing journal table without undo records.
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, "
                         "action INTEGER NOT NULL, serial TEXT NOT NULL, device_id INTEGER NOT NULL, "
                         "changes TEXT NOT NULL, outcome TEXT NOT NULL);"
                         "INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES "
                         "('2026-01-01 00:00:00', 2, 'HS-1', 1001, '频道: 60 -> 70', '设置成功。')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    Parts& p = parts();
    bool read = false;
    // The flag tells the two empty answers apart: true means the journal was read and holds no
    // undo record for entry 1, not that reading failed.
    EXPECT_FALSE(p.journal.undo(1, &read));
    EXPECT_TRUE(read);
    int entries = 0;
    // The comma expression counts the entry and returns true, which keeps the reading going to the
    // end.
    p.journal.read([&](const JournalEntry&) { return ++entries, true; });
    EXPECT_EQ(entries, 1);

    // A new entry of the same file is kept with its undo record.
    p.writes.terminalWrite(nullptr, terminal(70, NewPassword), [] { return true; });
    EXPECT_TRUE(p.journal.undo(newestId()));
}

TEST_F(JournalUndoTest, EntriesDroppedFromTheJournalTakeTheirUndoRecordsWithThem) {
    db_ = std::make_unique<PhoneBookDb>(path_, CharsetKind::Gbk);
    // Built directly instead of through parts(), to set a limit of 3 entries. No stamp function is
    // set, so the records go in as given.
    Journal journal(*db_, 3);
    const UndoData undo{UndoForm::PhoneBook, "x", {}, {}};
    std::vector<std::int64_t> ids;
    // Five entries under a limit of 3 leave ids[2] to ids[4]; the first two are dropped.
    for (int i = 0; i < 5; ++i)
        ids.push_back(journal.add({0, stamp(), KV_JOURNAL_PHONEBOOK_ADD, {}, i, "ID", "已保存"}, &undo));
    EXPECT_FALSE(journal.undo(ids[0]));
    EXPECT_FALSE(journal.undo(ids[1]));
    EXPECT_TRUE(journal.undo(ids[4]));
    // Counts the rows in the table itself, since records left behind by dropped entries might not
    // show through the journal.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM journal_undo", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 3);
    // The statement is finalized first, because sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST(BookChangeBlob, RoundTripsEverySideAndRefusesACutBlob) {
    // Covers the sides that are easily confused: a name absent from a book that was read, a book
    // that was not read, and a name that is present but empty. The bytes FF 80 must come back as
    // they are, with no charset conversion.
    const std::vector<BookChange> changes = {
        {1, {true, std::nullopt}, {true, std::string("\xFF\x80", 2)}},
        {2, {false, std::nullopt}, {true, std::nullopt}},
        {3000, {true, std::string(19, 'a')}, {true, std::string()}},
    };
    const std::string blob = encodeBookChanges(changes);
    const auto back = decodeBookChanges(blob);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ((*back)[i].id, changes[i].id);
        EXPECT_EQ((*back)[i].before, changes[i].before);
        EXPECT_EQ((*back)[i].after, changes[i].after);
    }
    // A blob short by a single byte is refused whole, so a caller does not get the changes that
    // could still be read.
    EXPECT_FALSE(decodeBookChanges(blob.substr(0, blob.size() - 1)));
    // The length is given because the bytes include zeros; built from the literal alone, the
    // string would end after its first byte.
    EXPECT_FALSE(decodeBookChanges(std::string("\x01\x00\x00\x00\x07", 5)));
}
