// The phone-book database and the name cut: on a scratch directory per test.

#include "device/service/stores/PhoneBookDb.h"
#include "device/text/TextCut.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;

namespace {

// Fixture shared by the tests below. The path it hands out lies two folders deep in the scratch
// directory and neither folder exists yet, so opening a book there also exercises the creation of
// its parents.
class PhoneBookDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/qelvo-pb-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/data/qelvo/phonebook.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Entry {
        int id;
        std::string name;
        // Lets whole listings be compared as vectors: IDs, name bytes and order have to match
        // together.
        bool operator==(const Entry&) const = default;
    };

    // Reads the book as the console does: ID zeroed and a zero-filled 20-byte buffer per call.
    static std::vector<Entry> readAll(PhoneBookDb& db) {
        // The loop ends at the first nonzero result, whether that is the end of the book or a
        // refusal. A book that cannot be read therefore yields an empty vector, which the
        // read-only test relies on to tell listed from unlisted.
        std::vector<Entry> out;
        int id = 0;
        char name[20] = {};
        for (int rc = db.first(&id, name); rc == 0; rc = db.next(&id, name)) {
            out.push_back({id, name});
            // With the ID cleared, next() has to find its place from what the object remembers. An
            // implementation that continued from the caller's ID would start again at the lowest
            // entry and loop forever.
            id = 0;
            std::memset(name, 0, sizeof name);
        }
        return out;
    }

    // Gives the raw bytes, so that a test can show a file was left untouched down to its header
    // and not merely that its rows look the same.
    static std::string fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::string path_;
};

} // namespace

TEST_F(PhoneBookDbTest, InsertReplacesDeleteRemovesAndEntriesComeInIdOrder) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    EXPECT_EQ(readAll(db), std::vector<Entry>{});
    int id = 0;
    char name[20] = {};
    EXPECT_NE(db.first(&id, name), 0) << "empty book";

    // Inserted as 30, 5, 999, 12 and expected back as 5, 12, 30, 999, so the order cannot come
    // from the order of insertion.
    for (const auto& [i, n] :
         std::vector<std::pair<int, const char*>>{{30, "c"}, {5, "A1"}, {999, "z"}, {12, "B"}})
        ASSERT_EQ(db.insert(i, n), 0);
    EXPECT_EQ(db.insert(12, "B2"), 0); // same ID: replaced, not duplicated
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{5, "A1"}, {12, "B2"}, {30, "c"}, {999, "z"}}));

    EXPECT_EQ(db.remove(30), 0);
    EXPECT_EQ(db.remove(31), 0); // absent: nothing to do
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{5, "A1"}, {12, "B2"}, {999, "z"}}));

    EXPECT_EQ(db.removeAll(), 0);
    EXPECT_EQ(readAll(db), std::vector<Entry>{});
}

TEST_F(PhoneBookDbTest, EntriesSurviveReopeningAndNamesKeepTheirBytes) {
    const std::string gbk = "\xd5\xc5\xce\xb0"; // two GBK characters
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.insert(7, gbk.c_str()), 0);
        // These two names carry a quote and SQL text. They have to come back byte for byte, which
        // fails if a name is spliced into a statement instead of being passed as a value.
        ASSERT_EQ(db.insert(8, "');DROP TABLE pb;--"), 0);
        ASSERT_EQ(db.insert(9, "x');DROP TABLE t;--"), 0);
    }
    PhoneBookDb db(path_, CharsetKind::Gbk);
    EXPECT_EQ(readAll(db),
              (std::vector<Entry>{{7, gbk}, {8, "');DROP TABLE pb;--"}, {9, "x');DROP TABLE t;--"}}));
}

// A file left as a clean close left it is opened without reading all of it again; anything that
// may have changed it since is read whole and its damage found.
TEST_F(PhoneBookDbTest, OnlyAFileLeftAsItWasClosedSkipsTheFullCheck) {
    // Overwrites one page in place, so the file keeps its size. With keepTimes the access and
    // modification times are restored as well, leaving neither size nor mtime to give the change
    // away; the inode's change time still moves, as utimensat cannot set it.
    const auto damagePage = [](const std::string& path, bool keepTimes) {
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        {
            // This mode neither creates nor truncates the file. The inner scope closes the stream
            // before the times are put back, because a later flush would move the modification
            // time again.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            unsigned char size[2] = {};
            // SQLite's header keeps the page size at offset 16 as two bytes, high byte first: 0x10
            // 0x00 reads as 4096.
            file.seekg(16);
            file.read(reinterpret_cast<char*>(size), 2);
            const int pageSize = (size[0] << 8) | size[1];
            // SQLite numbers pages from 1, so page 2 starts exactly one page size into the file
            // and the header in page 1 stays intact.
            file.seekp(pageSize); // page 2: the phone-book table's root
            file.write(std::string(static_cast<std::size_t>(pageSize), '\xA5').data(), pageSize);
        }
        if (keepTimes) {
            // Element 0 is the access time and element 1 the modification time, the order
            // utimensat expects.
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    };
    // Each case does something to a cleanly closed book, then says whether the next open must read
    // it whole (checked) and whether it must accept it (sound). The two are independent: a missing
    // marker forces the check on a file that passes it.
    const struct {
        const char* what;
        std::function<void(const std::string&)> meanwhile;
        bool checked;
        bool sound;
    } cases[] = {
        {"closed cleanly, untouched", [](const std::string&) {}, false, true},
        {"stopped without a close",
         [](const std::string& path) {
             // The child opens its own connection after the fork, while the parent holds none; an
             // SQLite connection must not be carried across a fork.
             const pid_t child = fork();
             if (child == 0) {
                 PhoneBookDb db(path, CharsetKind::Gbk);
                 const int rc = db.insert(4, "Di");
                 // _Exit runs no destructors, so the book's own closing steps are skipped and the
                 // entry stays in the write-ahead log. The exit code tells the parent whether the
                 // insert itself worked.
                 std::_Exit(rc == 0 ? 0 : 1); // no close, as a crash leaves it
             }
             int status = -1;
             // The child has to be gone before the parent reopens the file. A failing ASSERT here
             // returns from the lambda alone, so the loop would still go on to reopen the book.
             ASSERT_EQ(waitpid(child, &status, 0), child);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         },
         true, true},
        {"a page overwritten", [&](const std::string& path) { damagePage(path, false); }, true, false},
        {"a page overwritten, its times set back", [&](const std::string& path) { damagePage(path, true); },
         true, false},
        {"the marker of a clean close gone",
         [](const std::string& path) { ASSERT_EQ(unlink((path + "-closed").c_str()), 0); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no folder at all, so no file or marker of the case before can
        // influence the result.
        fs::remove_all(dir_ + "/data");
        {
            PhoneBookDb db(path_, CharsetKind::Gbk);
            for (int id = 1; id <= 3; ++id)
                ASSERT_EQ(db.insert(id, "Ab"), 0);
            EXPECT_TRUE(db.checkedAtOpen()); // a file of no clean close is read whole
        }
        // The log must already be folded into the main file. Were it still there, its newer copy
        // of page 2 could hide the damage done to the main file.
        ASSERT_FALSE(fs::exists(path_ + "-wal"));
        c.meanwhile(path_);
        PhoneBookDb db(path_, CharsetKind::Gbk);
        const int status = db.status();
        EXPECT_EQ(db.checkedAtOpen(), c.checked);
        EXPECT_EQ(status == 0, c.sound) << db.problem();
        if (c.sound) { // the stopped child's entry was in the log, which the open takes in
            // Three entries were stored before the close; the child adds ID 4, which makes four in
            // that one case.
            EXPECT_EQ(db.count(),
                      std::optional<int>(std::string(c.what) == "stopped without a close" ? 4 : 3));
        }
    }
}

TEST_F(PhoneBookDbTest, LongNamesAreCutToNineteenBytesAtACharacterBoundary) {
    // The console's buffer holds 20 bytes, which leaves 19 for the name and one for the
    // terminator. Each case gives a name and the bytes that must come back through first().
    struct Case {
        const char* what;
        CharsetKind kind;
        std::string name;
        std::string stored;
    };
    // Ten two-byte characters. A cut at 19 would split the tenth, so 18 bytes remain; with an "a"
    // in front the same nine characters end exactly at 19 and fit. The UTF-8 case works alike:
    // seven characters of three bytes make 21, and six of them make 18.
    const std::string gbk10 =
        "\xd5\xc5\xce\xb0\xc0\xee\xc3\xf7\xc7\xbf\xd5\xc5\xce\xb0\xc0\xee\xc3\xf7\xc7\xbf"; // 20 bytes
    const std::vector<Case> cases = {
        {"25 ASCII bytes", CharsetKind::Gbk, std::string(25, 'n'), std::string(19, 'n')},
        {"19 bytes fit", CharsetKind::Gbk, std::string(19, 'm'), std::string(19, 'm')},
        {"ten GBK characters lose the one that would be halved", CharsetKind::Gbk, gbk10,
         gbk10.substr(0, 18)},
        {"ASCII then GBK across the cut", CharsetKind::Gbk, "a" + gbk10, "a" + gbk10.substr(0, 18)},
        {"single-byte set cuts at 19", CharsetKind::SingleByte, gbk10, gbk10.substr(0, 19)},
        {"UTF-8 keeps whole characters", CharsetKind::Utf8,
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"},
    };
    int id = 1;
    for (const Case& c : cases) {
        // The character set is given when the book is opened, so each case has a file of its own.
        // That also makes its entry the first and sole one that first() can return.
        PhoneBookDb db(dir_ + "/cut" + std::to_string(id) + ".sqlite", c.kind);
        ASSERT_EQ(db.insert(id, c.name.c_str()), 0) << c.what;
        int readId = 0;
        char name[20];
        std::memset(name, 0x7F, sizeof name); // a terminator must be written, not found
        ASSERT_EQ(db.first(&readId, name), 0) << c.what;
        // strnlen keeps the read inside the buffer even if no terminator was written; it then
        // returns 20 and the next check fails.
        EXPECT_EQ(std::string(name, strnlen(name, sizeof name)), c.stored) << c.what;
        EXPECT_LT(strnlen(name, sizeof name), sizeof name) << c.what;
        ++id;
    }
}

TEST_F(PhoneBookDbTest, NamesLongerThanNineteenBytesInTheFileAreCutOnReading) {
    {
        // Opening the book once creates the file and its table, which the raw insert below needs.
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.status(), 0);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    // Writing past PhoneBookDb avoids the cut that insert() makes. The stored name has 36 bytes,
    // so the reading side has to shorten it by itself, to the 19 letters from a to s.
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO phonebook VALUES (3, 'abcdefghijklmnopqrstuvwxyz0123456789')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    PhoneBookDb db(path_, CharsetKind::Gbk);
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{3, "abcdefghijklmnopqrs"}}));
}

TEST_F(PhoneBookDbTest, ChangesBetweenFirstAndNextAreSafe) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    for (int i : {1, 2, 3, 4})
        db.insert(i, "n");
    int id = 0;
    char name[20] = {};
    // Leaves the listing at ID 1, with 2 as the entry that would follow.
    ASSERT_EQ(db.first(&id, name), 0);
    EXPECT_EQ(id, 1);
    db.remove(2); // the next entry disappears under the cursor
    db.insert(9, "late");
    ASSERT_EQ(db.next(&id, name), 0);
    // Entry 2 is gone, so the listing moves on to the next higher ID that still exists. A cursor
    // that had fetched entry 2 ahead of time would return a deleted name here.
    EXPECT_EQ(id, 3);
    db.removeAll();
    // With the book emptied there is nothing above ID 3, so the listing reports its end instead of
    // an entry it saw earlier.
    EXPECT_NE(db.next(&id, name), 0);
    EXPECT_NE(db.next(&id, name), 0) << "stays at the end";

    PhoneBookDb fresh(dir_ + "/other.sqlite", CharsetKind::Gbk);
    EXPECT_NE(fresh.next(&id, name), 0) << "next before first";
}

// The book holds the IDs the phone-book page takes, 1..999; any other is refused with its reason,
// inside a group too, and leaves the book as it was.
TEST_F(PhoneBookDbTest, AnIdOutsideThePhoneBookRangeIsRefused) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    ASSERT_EQ(db.insert(1, "one"), 0);
    ASSERT_EQ(db.insert(999, "last"), 0);
    // 0 and 1000 are the nearest values outside the range, while 1 and 999 were accepted above, so
    // both limits are tested on either side.
    for (const int id : {0, -1, 1000, 5000}) {
        EXPECT_EQ(db.insert(id, "bad"), 1) << id;
        EXPECT_NE(db.lastError().find("1..999"), std::string::npos) << id << ": " << db.lastError();
    }
    ASSERT_EQ(db.beginUpdate(), 0);
    EXPECT_EQ(db.insert(2, "two"), 0);
    EXPECT_NE(db.insert(5000, "bad"), 0);
    // The valid insert of ID 2 is lost together with the refused one, which is why the listing
    // below shows just 1 and 999.
    EXPECT_NE(db.endUpdate(), 0) << "the group is not stored";
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{1, "one"}, {999, "last"}}));
}

TEST_F(PhoneBookDbTest, NullPointersAreRefused) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    db.insert(1, "a");
    int id = 0;
    char name[20] = {};
    EXPECT_NE(db.insert(2, nullptr), 0);
    EXPECT_NE(db.first(nullptr, name), 0);
    EXPECT_NE(db.first(&id, nullptr), 0);
    // A valid first() puts the listing at an entry, so the call after it is not merely a next()
    // made before any first().
    ASSERT_EQ(db.first(&id, name), 0);
    EXPECT_NE(db.next(nullptr, name), 0);
    // The refused insert of ID 2 must have left nothing behind.
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{1, "a"}}));
}

TEST_F(PhoneBookDbTest, CreatedOwnerOnlyInWalMode) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    ASSERT_EQ(db.status(), 0);
    // The write makes sure there is a log to look at. The checks run while the book is open,
    // because SQLite removes the log when the last connection closes cleanly.
    ASSERT_EQ(db.insert(1, "a"), 0);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both folders are created by the open, so the owner-only mode has to hold for the
    // intermediate one as well as for the last.
    for (const std::string& d : {dir_ + "/data", dir_ + "/data/qelvo"}) {
        ASSERT_EQ(stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    ASSERT_EQ(stat((path_ + "-wal").c_str(), &st), 0) << "WAL journal in use";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PhoneBookDbTest, AnExistingDirectoryKeepsItsPermissions) {
    fs::create_directories(dir_ + "/shared");
    // Set explicitly, since the mode create_directories gives depends on the umask of whoever runs
    // the tests.
    chmod((dir_ + "/shared").c_str(), 0755);
    PhoneBookDb db(dir_ + "/shared/pb.sqlite", CharsetKind::Gbk);
    ASSERT_EQ(db.status(), 0);
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(PhoneBookDbTest, AnUnusableFileIsReportedAndNeverOverwritten) {
    // prepare puts the obstacle in place at the path. The book then has to report a problem and
    // refuse every kind of call below instead of replacing what it found.
    struct Case {
        const char* what;
        std::string path;
        std::function<void(const std::string&)> prepare;
    };
    const std::string garbage(4096, '\x5a');
    const std::vector<Case> cases = {
        {"not a database", dir_ + "/garbage.sqlite",
         [&](const std::string& p) { std::ofstream(p, std::ios::binary) << garbage; }},
        {"a directory", dir_ + "/isdir.sqlite", [](const std::string& p) { fs::create_directories(p); }},
        {"parent is a file", dir_ + "/plainfile/pb.sqlite",
         [&](const std::string&) { std::ofstream(dir_ + "/plainfile") << "x"; }},
        {"a table of another shape", dir_ + "/foreign.sqlite",
         [](const std::string& p) {
             // This is a sound SQLite file whose phonebook table lacks the expected columns, so it
             // opens without error and is rejected for its schema.
             sqlite3* raw = nullptr;
             sqlite3_open(p.c_str(), &raw);
             sqlite3_exec(raw, "CREATE TABLE phonebook (who TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(raw);
         }},
        {"no path", "", [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        c.prepare(c.path);
        // Empty when the path is no regular file; the comparison at the end is skipped for those
        // cases.
        const std::string before = fs::is_regular_file(c.path) ? fileBytes(c.path) : "";
        PhoneBookDb db(c.path, CharsetKind::Gbk);
        EXPECT_NE(db.status(), 0) << c.what;
        EXPECT_FALSE(db.problem().empty()) << c.what;
        EXPECT_NE(db.insert(1, "a"), 0) << c.what;
        EXPECT_NE(db.remove(1), 0) << c.what;
        EXPECT_NE(db.removeAll(), 0) << c.what;
        int id = 0;
        char name[20] = {};
        EXPECT_NE(db.first(&id, name), 0) << c.what;
        EXPECT_NE(db.next(&id, name), 0) << c.what;
        if (fs::is_regular_file(c.path)) {
            // Even switching the journal mode to WAL would rewrite header bytes, so the file has
            // to be judged before any such change. Comparing inside EXPECT_TRUE keeps a failure
            // from printing kilobytes of binary.
            EXPECT_TRUE(fileBytes(c.path) == before) << c.what << ": the file was changed";
        }
    }
}

TEST_F(PhoneBookDbTest, APathThatIsNoRegularFileIsRefusedWithoutBlocking) {
    fs::create_directories(dir_ + "/data");
    ASSERT_EQ(::mkfifo((dir_ + "/data/fifo.sqlite").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ + "/data/zero.sqlite");
    // Neither the target nor its folder exists. Creating missing parents, as is done for an
    // ordinary path, must not reach through the link.
    fs::create_symlink(dir_ + "/unmounted/pb.sqlite", dir_ + "/data/dangling.sqlite");
    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        // Never written to: SQLite's own open of it would wait for a writer forever.
        {"a FIFO without a writer", dir_ + "/data/fifo.sqlite", "FIFO"},
        {"a link to /dev/zero", dir_ + "/data/zero.sqlite", "device"},
        {"a dangling link", dir_ + "/data/dangling.sqlite", "does not exist"},
    };
    for (const auto& c : cases) {
        PhoneBookDb db(c.path, CharsetKind::Gbk);
        EXPECT_EQ(db.status(), 1) << c.what;
        // The message has to name the path as well as the cause, so that it is of use on its own.
        EXPECT_NE(db.problem().find(c.path), std::string::npos) << c.what << ": " << db.problem();
        EXPECT_NE(db.problem().find(c.reason), std::string::npos) << c.what << ": " << db.problem();
    }
    EXPECT_FALSE(fs::exists(dir_ + "/unmounted")) << "nothing is made behind a dangling link";
}

TEST_F(PhoneBookDbTest, NamesSqliteGivesAMeaningOfItsOwnAreRefusedAndMakeNoFiles) {
    // The names are relative: whatever SQLite made of them would land in the current folder.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process and is put back at the end of the test. The
    // checks in between are EXPECTs, because a failing ASSERT would return early and leave later
    // tests in a folder that TearDown deletes.
    fs::current_path(dir_);
    std::vector<std::string> names = {":memory:"};
    // Debian's SQLite reads "file:" names as URIs; a build that does not takes them as files.
    if (sqlite3_compileoption_used("USE_URI"))
        names.insert(names.end(), {"file:book.sqlite?mode=memory", "file:book.sqlite"});
    for (const std::string& name : names) {
        PhoneBookDb db(name, CharsetKind::Gbk);
        EXPECT_EQ(db.status(), 1) << name;
        EXPECT_NE(db.problem().find(name), std::string::npos) << name << ": " << db.problem();
        EXPECT_NE(db.insert(1, "a"), 0) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir_)) << "no decoy files";
    // The same file under a name that is no URI is an ordinary book.
    PhoneBookDb plain("./file:book.sqlite", CharsetKind::Gbk);
    // With "./" in front the name no longer begins with "file:", so SQLite takes it as a plain
    // path and the colon is just part of the file name.
    EXPECT_EQ(plain.status(), 0) << plain.problem();
    EXPECT_EQ(plain.insert(1, "a"), 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/file:book.sqlite"));
    fs::current_path(before);
}

TEST_F(PhoneBookDbTest, ABookThatMayOnlyBeReadIsListedAndRefusesChangesOneThatMayNotBeReadIsRefused) {
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.insert(1, "a"), 0);
        ASSERT_EQ(db.insert(2, "b"), 0);
    } // closed: the WAL journal is folded back and removed, the file stays in WAL mode
    const std::string folder = dir_ + "/data/qelvo";
    const std::string before = fileBytes(path_);
    // Root reads and writes whatever the mode says, so the book is opened as an ordinary user.
    constexpr uid_t kNobody = 65534;
    // Making the unprivileged user the owner lets the owner bits of the modes below decide, as
    // they do when the tests are run by an ordinary user.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            ASSERT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
        // The recursive iterator yields what lies inside the folder but not the folder itself, so
        // that one is changed separately.
        ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
    }
    struct Case {
        const char* what;
        mode_t fileMode;
        mode_t folderMode;
        int status;
        const char* reason; // in the library's reason
    };
    // In the second case the file itself is writable, yet SQLite in WAL mode has to create its log
    // and index beside it, which a read-only folder prevents. That is why the reason there names
    // the folder.
    const Case cases[] = {
        {"file read-only", 0444, 0700, kPhoneBookReadOnly, "Permission denied"},
        {"folder read-only", 0600, 0500, kPhoneBookReadOnly, "the folder"},
        {"both read-only", 0400, 0500, kPhoneBookReadOnly, "Permission denied"},
        {"file unreadable", 0000, 0700, 1, "Permission denied"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(path_.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        // Runs in the child process of the exit test, so giving up root there does not affect the
        // parent. The group goes first, because after setuid the process may no longer change it;
        // exit code 3 marks a failed switch, 1 a wrong result.
        const auto openAsUser = [&] {
            if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                std::_Exit(3);
            PhoneBookDb db(path_, CharsetKind::Gbk);
            const int status = db.status();
            const std::string why = db.problem();
            const std::vector<Entry> both = {{1, "a"}, {2, "b"}};
            const bool listed = readAll(db) == both;
            // A book that cannot be opened answers changes with the general error 1, while one
            // that is merely read-only answers with its own code.
            const int refusal = c.status == 1 ? 1 : kPhoneBookReadOnly;
            // The four changing calls must agree on the code, and the last error must repeat the
            // reason given at opening. The calls run left to right, so lastError() is read after
            // the last refused call.
            const bool refused = db.insert(3, "c") == refusal && db.remove(1) == refusal &&
                                 db.removeAll() == refusal && db.beginUpdate() == refusal &&
                                 db.lastError() == why;
            // Listing has to work in each case but the unreadable one, the sole case with status
            // 1.
            if (status != c.status || why.find(c.reason) == std::string::npos || !refused ||
                listed != (c.status != 1)) {
                std::fprintf(stderr, "status %d, listed %d, refused %d, reason: %s\n", status, listed,
                             refused, why.c_str());
                std::_Exit(1);
            }
            std::_Exit(0);
        };
        // The empty pattern accepts any output on stderr; the exit code alone decides.
        EXPECT_EXIT(openAsUser(), ::testing::ExitedWithCode(0), "") << c.what;
        // Access is restored so that the parent can read the file for the comparison and the next
        // case starts from the same modes.
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
        EXPECT_TRUE(fileBytes(path_) == before) << c.what << ": the file was changed";
        // A reader may leave SQLite's shared-memory index beside the file; never a change.
        EXPECT_EQ(fs::exists(path_ + "-wal") ? fs::file_size(path_ + "-wal") : 0u, 0u) << c.what;
    }
}

namespace {

// Another program's connection to the same file.
struct RawDb {
    explicit RawDb(const std::string& path) {
        // Without the create flag a missing file is not made, so a test that starts from nothing
        // has to provide an empty one first.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~RawDb() { sqlite3_close(db); }
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Returns "(none)" when there is no row, which keeps a missing entry distinct from an empty
    // name.
    std::string nameOf(int id) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM phonebook WHERE id = ?1", -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, id);
        std::string name = "(none)";
        if (sqlite3_step(stmt) == SQLITE_ROW)
            name.assign(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        // An unfinished statement would hold its read snapshot open and make sqlite3_close refuse
        // to close the connection.
        sqlite3_finalize(stmt);
        return name;
    }
    sqlite3* db = nullptr;
};

} // namespace

// A file of large pages is copied into small ones once it proved to be the book, with every row; a
// file another program holds open stays as it is and is used as it is.
TEST_F(PhoneBookDbTest, AFileOfLargePagesIsCopiedIntoSmallOnesWhenNoOtherProgramHoldsIt) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by another program" : "alone");
        fs::remove_all(dir_ + "/data");
        fs::create_directories(dir_ + "/data/qelvo");
        std::ofstream(path_).close(); // an empty file is an empty database
        {
            RawDb old(path_);
            ASSERT_TRUE(old.db);
            // Takes effect only while the database is still empty, so it has to come before the
            // first table.
            ASSERT_TRUE(old.exec("PRAGMA page_size=4096"));
            ASSERT_TRUE(old.exec("CREATE TABLE phonebook (id INTEGER PRIMARY KEY, name BLOB NOT NULL)"));
            ASSERT_TRUE(old.exec("INSERT INTO phonebook VALUES (5, 'Ab'), (6, 'Cd')"));
            ASSERT_TRUE(old.exec("CREATE TABLE other (x)"));
            // 20000 bytes do not fit in a 4096-byte page and spill into overflow pages. The copy
            // has to bring these along, and a table the book knows nothing of.
            ASSERT_TRUE(old.exec("INSERT INTO other VALUES (zeroblob(20000))"));
        }
        std::unique_ptr<RawDb> holder;
        if (held) {
            holder = std::make_unique<RawDb>(path_);
            ASSERT_TRUE(holder->exec("PRAGMA journal_mode=WAL"));
            // In the middle of a read: its snapshot must stay readable.
            ASSERT_TRUE(holder->exec("BEGIN"));
            // BEGIN alone takes no snapshot; the first read does, so without this SELECT the
            // holder would not be in the middle of a read.
            ASSERT_TRUE(holder->exec("SELECT count(*) FROM phonebook"));
        }
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.status(), 0) << db.problem();
        EXPECT_EQ(readAll(db), (std::vector<Entry>{{5, "Ab"}, {6, "Cd"}}));
        ASSERT_EQ(db.insert(7, "Ef"), 0);
        RawDb look(path_);
        sqlite3_stmt* stmt = nullptr;
        // Fetches the page size and the blob's length in one row: the first shows whether the file
        // was rebuilt, the second that the foreign data is complete.
        sqlite3_prepare_v2(look.db, "SELECT (SELECT page_size FROM pragma_page_size), length(x) FROM other",
                           -1, &stmt, nullptr);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // Held by another program the file keeps its 4096-byte pages; alone it must have been
        // rebuilt with the book's own size.
        EXPECT_EQ(sqlite3_column_int(stmt, 0), held ? 4096 : kPhoneBookPageBytes);
        EXPECT_EQ(sqlite3_column_int(stmt, 1), 20000);
        sqlite3_finalize(stmt);
        EXPECT_EQ(look.nameOf(7), "Ef");
    }
    fs::remove_all(dir_ + "/data");
    PhoneBookDb fresh(path_, CharsetKind::Gbk);
    ASSERT_EQ(fresh.insert(1, "Ab"), 0);
    RawDb look(path_);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(look.db, "PRAGMA page_size", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), kPhoneBookPageBytes) << "a new file";
    sqlite3_finalize(stmt);
}

TEST_F(PhoneBookDbTest, AGroupIsStoredWholeAtItsEndOrNotAtAll) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    ASSERT_EQ(db.insert(1, "old"), 0);
    ASSERT_EQ(db.insert(2, "two"), 0);
    // A second connection sees committed data alone, so it serves as the view another program has
    // of the group.
    RawDb other(path_);

    // An edit: until its end, another program sees the old entry, never none.
    ASSERT_EQ(db.beginUpdate(), 0);
    ASSERT_EQ(db.remove(1), 0);
    EXPECT_EQ(other.nameOf(1), "old");
    ASSERT_EQ(db.insert(1, "new"), 0);
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{1, "new"}, {2, "two"}})) << "the group sees its own changes";
    EXPECT_EQ(other.nameOf(1), "old");
    EXPECT_EQ(db.endUpdate(), 0);
    EXPECT_EQ(other.nameOf(1), "new");

    // Nested groups are one: only the outermost end stores.
    ASSERT_EQ(db.beginUpdate(), 0);
    ASSERT_EQ(db.beginUpdate(), 0);
    ASSERT_EQ(db.insert(3, "three"), 0);
    // The inner end reports success although nothing is stored yet; the other connection still
    // finds no entry 3.
    EXPECT_EQ(db.endUpdate(), 0);
    EXPECT_EQ(other.nameOf(3), "(none)");
    EXPECT_EQ(db.endUpdate(), 0);
    EXPECT_EQ(other.nameOf(3), "three");

    // A call of the group that fails undoes the whole group; the calls after it are not made.
    ASSERT_EQ(db.beginUpdate(), 0);
    ASSERT_EQ(db.remove(1), 0);
    ASSERT_EQ(db.removeAll(), 0);
    // A null name is a simple way to make one call fail after two that succeeded.
    EXPECT_NE(db.insert(1, nullptr), 0);
    const std::string why = db.lastError();
    EXPECT_FALSE(why.empty());
    EXPECT_NE(db.insert(9, "nine"), 0) << "the group is lost already";
    EXPECT_NE(db.endUpdate(), 0);
    EXPECT_EQ(db.lastError(), why) << "the first failure stays the reason";
    // Both the single removal and removeAll() are undone, so the three entries stored before the
    // group are back.
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{1, "new"}, {2, "two"}, {3, "three"}}));

    EXPECT_NE(db.endUpdate(), 0) << "no group open";
    ASSERT_EQ(db.insert(4, "four"), 0);
    EXPECT_EQ(db.lastError(), "") << "a call that succeeds clears the reason";
}

TEST_F(PhoneBookDbTest, ABusyBookIsAnsweredSoonWithItsReason) {
    PhoneBookDb db(path_, CharsetKind::Gbk);
    ASSERT_EQ(db.insert(1, "a"), 0);
    RawDb other(path_);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write
    // and leave the book free.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE")); // another program holds the write lock

    static_assert(kPhoneBookBusyTimeoutMs <= 250, "the console's GUI thread waits this long at most");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(db.beginUpdate(), kPhoneBookBusy);
    // The failed begin opened no group, so this insert stands alone and meets the lock by itself.
    EXPECT_EQ(db.insert(2, "b"), kPhoneBookBusy);
    const auto waited = std::chrono::steady_clock::now() - started;
    // Two calls used to wait 2 s each, 4 s in all; they now take a tenth of that, so even a loaded
    // machine answers both inside it.
    EXPECT_LT(waited, std::chrono::seconds(4));
    EXPECT_EQ(db.lastError(), "database is locked");
    EXPECT_NE(db.endUpdate(), 0) << "a busy begin opened nothing";
    // In WAL mode readers work from the last committed state and need no lock that the writer
    // holds.
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{1, "a"}})) << "reading is not held up by the writer";

    ASSERT_TRUE(other.exec("COMMIT"));
    ASSERT_EQ(db.beginUpdate(), 0);
    ASSERT_EQ(db.insert(2, "b"), 0);
    EXPECT_EQ(db.endUpdate(), 0);
    EXPECT_EQ(other.nameOf(2), "b");
}

TEST_F(PhoneBookDbTest, AWriteTheDiskRefusesLosesNothingAndSaysWhy) {
    {
        PhoneBookDb db(path_, CharsetKind::Gbk);
        ASSERT_EQ(db.insert(1, "kept"), 0);
    }
    // Runs in the child process of the exit test, so the size limit and the ignored signal end
    // with it and the parent can reopen the book normally.
    const auto full = [&] {
        // No file may grow beyond 64 KiB (room for SQLite's 32 KiB index): the writes of a large
        // group fail as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        PhoneBookDb db(path_, CharsetKind::Gbk);
        if (db.status() != 0 || db.beginUpdate() != 0)
            std::_Exit(3);
        // Deleted inside the group, so the parent finds "kept" again just when the whole group was
        // undone.
        db.remove(1);
        for (int id = 2; id < 5000; ++id)
            db.insert(id, "nineteen bytes name");
        const bool refused = db.endUpdate() != 0 && !db.lastError().empty();
        // The parent matches this line against its pattern, which asks for at least one character
        // after the colon and so for a reason that is not empty.
        std::fprintf(stderr, "reason: %s\n", db.lastError().c_str());
        std::_Exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(full(), ::testing::ExitedWithCode(0), "reason: .+");
    PhoneBookDb db(path_, CharsetKind::Gbk);
    EXPECT_EQ(readAll(db), (std::vector<Entry>{{1, "kept"}}));
    RawDb other(path_);
    EXPECT_TRUE(other.exec("PRAGMA integrity_check"));
}

TEST(TextCut, CharsetNamesAndBoundaries) {
    EXPECT_EQ(charsetKind("GBK"), CharsetKind::Gbk);
    // Different names can lead to one kind: this one has to be cut by the same rules as "GBK".
    EXPECT_EQ(charsetKind("cp936"), CharsetKind::Gbk);
    EXPECT_EQ(charsetKind("gb18030"), CharsetKind::Gb18030);
    EXPECT_EQ(charsetKind("utf-8"), CharsetKind::Utf8);
    EXPECT_EQ(charsetKind("ISO-8859-1"), CharsetKind::SingleByte);

    // GB18030 four-byte sequence (0x81 0x30 0x81 0x30) is kept whole or not at all.
    const std::string four = std::string(16, 'a') + "\x81\x30\x81\x30";
    // The text is 16 letters and one four-byte character, 20 bytes in all. A limit of 19 would
    // split the character, so the cut falls back to 16.
    EXPECT_EQ(cutLength(four, 19, CharsetKind::Gb18030), 16u);
    // Read as GBK the same four bytes are two pairs. The first ends at 18 and fits, the second
    // would end at 20, so 18 bytes stay.
    EXPECT_EQ(cutLength(four, 19, CharsetKind::Gbk), 18u);
    EXPECT_EQ(cutLength(four, 20, CharsetKind::Gb18030), 20u);
    // A text that fits is kept as given, even one ending in a lone lead byte.
    EXPECT_EQ(cutLength("ab\x81", 19, CharsetKind::Gbk), 3u);
}
