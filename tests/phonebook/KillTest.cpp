// A console killed while it stores phone-book entries: the editor's "设置" and the page's
// "自动添加" run in phonebook_writer over the real service library, which this test kills with
// SIGKILL at random moments. After every kill the database must pass integrity_check and hold, for
// every ID, its old entry or its new one; after a killed auto-add, the old book or the new one.
//
// QELVO_KILLS sets the kills per road (default 100), QELVO_KILL_SEED the random seed; the test stops
// at the first spoilt book unless QELVO_KILL_COUNT_ALL is set. A journalled auto-add must leave its
// journal entry whenever it leaves its change.

#include "device/api/KvService.h"
#include "device/service/stores/PhoneBookDb.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

struct Figures {
    int kills = 0;
    int insideGroup = 0; // kills that landed while a group of calls was open
    int entriesChecked = 0;
    int spoilt = 0; // kills after which an entry was missing or two books were mixed
};

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-kill-XXXXXX";
        dir_ = mkdtemp(tmpl);
        db_ = dir_ + "/phonebook.sqlite";
        state_ = dir_ + "/state";
        const int fd = ::open(state_.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1), 0);
        ::close(fd);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void seed(const std::map<int, std::string>& book) {
        qelvo::svc::PhoneBookDb db(db_, qelvo::svc::CharsetKind::Gbk);
        ASSERT_EQ(db.status(), 0);
        for (const auto& [id, name] : book)
            ASSERT_EQ(db.insert(id, name.c_str()), 0);
    }

    // The book as another program finds it after the kill; integrity is checked first.
    std::map<int, std::string> readBack() {
        std::map<int, std::string> book;
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        EXPECT_STREQ(verdict ? verdict : "", "ok");
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(raw, "SELECT id, name FROM phonebook", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            book[sqlite3_column_int(stmt, 0)] =
                std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        return book;
    }

    // Entries of action with outcome in the journal as another program finds it; 0 without a journal.
    long journalEntries(int action, const char* outcome) {
        sqlite3* raw = nullptr;
        long n = 0;
        if (sqlite3_open_v2(db_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM journal WHERE action = ?1 AND outcome = ?2", -1,
                                   &stmt, nullptr) == SQLITE_OK) {
                sqlite3_bind_int(stmt, 1, action);
                sqlite3_bind_text(stmt, 2, outcome, -1, SQLITE_STATIC);
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    n = sqlite3_column_int64(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(raw);
        return n;
    }

    // Starts the writer, lets it store once, kills it after a random pause; false if it never got
    // ready. insideGroup tells whether a group was open at the kill.
    bool killOnce(const char* mode, std::mt19937& random, bool& insideGroup) {
        int out[2];
        if (::pipe(out) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv("KVSERVICE_DB", db_.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(QELVO_PB_WRITER, QELVO_PB_WRITER, mode, state_.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(out[1]);
        pollfd pfd{out[0], POLLIN, 0};
        char line[16] = {};
        const bool ready = ::poll(&pfd, 1, 20000) == 1 && ::read(out[0], line, sizeof line - 1) > 0 &&
                           std::string(line).rfind("ready", 0) == 0;
        if (ready)
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out[0]);
        const int fd = ::open(state_.c_str(), O_RDWR);
        char byte = 0;
        if (fd >= 0 && ::pread(fd, &byte, 1, 0) == 1) {
            insideGroup = byte != 0;
            const char zero = 0;
            (void)!::pwrite(fd, &zero, 1, 0);
        }
        if (fd >= 0)
            ::close(fd);
        return ready && WIFSIGNALED(status);
    }

    // Kills the writer in mode again and again; whole says whether the book it left is sound.
    Figures killRepeatedly(const char* mode, const std::function<bool(std::map<int, std::string>&)>& whole) {
        const unsigned seed =
            static_cast<unsigned>(envInt("QELVO_KILL_SEED", static_cast<int>(std::random_device{}())));
        std::mt19937 random(seed);
        Figures f;
        const int kills = envInt("QELVO_KILLS", 100);
        // A run whose kills all missed the groups would prove nothing; a few more kills give it the chance.
        for (int k = 0; k < kills || (f.insideGroup == 0 && k < 4 * kills); ++k) {
            bool inside = false;
            if (!killOnce(mode, random, inside)) {
                ADD_FAILURE() << "the writer did not start or was not killed";
                break;
            }
            ++f.kills;
            f.insideGroup += inside;
            auto after = readBack();
            f.entriesChecked += static_cast<int>(after.size());
            if (!whole(after)) {
                ++f.spoilt;
                ADD_FAILURE() << mode << ": kill " << k << " (seed " << seed << ") spoilt the book";
                if (!std::getenv("QELVO_KILL_COUNT_ALL"))
                    break;
            }
        }
        std::printf(
            "%s: %d kills, %d inside a group of calls, %d entries checked, %d spoilt books (seed %u)\n", mode,
            f.kills, f.insideGroup, f.entriesChecked, f.spoilt, seed);
        EXPECT_GT(f.insideGroup, 0) << mode << ": no kill landed while a group of calls was open";
        return f;
    }

    std::string dir_;
    std::string db_;
    std::string state_;
};

} // namespace

TEST_F(KillTest, AnEditKilledAtAnyPointLeavesTheOldEntryOrTheNewOne) {
    // The writer stores names e0 and e1 in turn under IDs 1 to 10.
    std::map<int, std::string> book;
    for (int id = 1; id <= 10; ++id)
        book[id] = "old";
    seed(book);
    killRepeatedly("edit", [](std::map<int, std::string>& after) {
        bool whole = after.size() == 10u;
        for (int id = 1; id <= 10; ++id)
            whole = whole && (after[id] == "old" || after[id] == "e0" || after[id] == "e1");
        return whole;
    });
}

TEST_F(KillTest, AnAutoAddKilledAtAnyPointLeavesTheOldBookOrTheNewOne) {
    // The writer alternates the 40 desktop units' names between g0 and g1; 500 to 502 are no units.
    std::map<int, std::string> book;
    for (int id = 1; id <= 40; ++id)
        book[id] = "g1";
    for (int id = 500; id <= 502; ++id)
        book[id] = "keep";
    seed(book);
    killRepeatedly("autoadd", [](std::map<int, std::string>& after) {
        const std::string generation = after.count(1) ? after[1] : "";
        bool whole = after.size() == 43u && (generation == "g0" || generation == "g1");
        for (int id = 1; id <= 40; ++id)
            whole = whole && after[id] == generation;
        for (int id = 500; id <= 502; ++id)
            whole = whole && after[id] == "keep";
        return whole;
    });
}

TEST_F(KillTest, AStoredAutoAddAlwaysHasItsJournalEntry) {
    // The writer names the units r<N> for its N-th stored auto-add since the seed r0.
    std::map<int, std::string> book;
    for (int id = 1; id <= 40; ++id)
        book[id] = "r0";
    seed(book);
    int missing = 0;
    killRepeatedly("journal", [&](std::map<int, std::string>& after) {
        const std::string name = after.count(1) ? after[1] : "";
        const long stored = name.size() > 1 && name[0] == 'r' ? std::atol(name.c_str() + 1) : -1;
        const long journalled = journalEntries(KV_JOURNAL_PHONEBOOK_AUTO_ADD, "已保存");
        if (stored != journalled)
            ADD_FAILURE() << "the book holds " << stored << " auto-adds, the journal " << journalled;
        missing += static_cast<int>(std::max(0L, stored - journalled));
        return stored >= 0 && stored == journalled;
    });
    std::printf("journal: %d entries missing\n", missing);
    EXPECT_EQ(missing, 0);
}

// Two consoles storing into one book at once: every change each of them stored has its entry.
TEST_F(KillTest, TwoConsolesOnOneBookJournalEveryChangeTheyStore) {
    std::map<int, std::string> book;
    for (int id = 1; id <= 40; ++id)
        book[id] = "r0";
    seed(book);
    constexpr int Rounds = 300;
    pid_t writers[2] = {};
    for (pid_t& pid : writers) {
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::setenv("KVSERVICE_DB", db_.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("QELVO_WRITER_ROUNDS", std::to_string(Rounds).c_str(), 1);
            ::execl(QELVO_PB_WRITER, QELVO_PB_WRITER, "journal", state_.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ASSERT_GT(pid, 0);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A writer stops at the first box it did not expect, such as a change that was not stored.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(journalEntries(KV_JOURNAL_PHONEBOOK_AUTO_ADD, "已保存"), 2 * Rounds);
}
