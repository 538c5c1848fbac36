// Rebuilding a phone-book file that is damaged outside the book: every row that can still be read
// goes into a new file, which takes the damaged one's place; the damaged one is kept beside it.

#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/ReachableRows.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace qelvo::svc {

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    return Statement(stmt);
}

// Copies the rows of table that can be read from db into target: a damaged page loses only the
// rows it held.
void copyReadableRows(sqlite3* db, sqlite3* target, const std::string& table) {
    const std::vector<std::int64_t> rowids = reachableRows(db, table).rowids;
    Statement read = prepare(db, "SELECT * FROM " + quotedIdentifier(table) + " WHERE rowid = ?1");
    if (!read)
        return;
    const int columns = sqlite3_column_count(read.get());
    std::string values;
    for (int i = 1; i <= columns; ++i)
        values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    Statement write =
        prepare(target, "INSERT OR IGNORE INTO " + quotedIdentifier(table) + " VALUES (" + values + ")");
    for (const std::int64_t rowid : rowids) {
        sqlite3_bind_int64(read.get(), 1, rowid);
        if (write && sqlite3_step(read.get()) == SQLITE_ROW) { // a row on a damaged page is left behind
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(write.get(), i + 1, sqlite3_column_value(read.get(), i));
            sqlite3_step(write.get());
            sqlite3_reset(write.get());
        }
        sqlite3_reset(read.get());
    }
}

bool hasTable(sqlite3* db, const char* name) {
    Statement find = prepare(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1");
    if (!find)
        return false;
    sqlite3_bind_text(find.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(find.get()) == SQLITE_ROW;
}

// An undo record whose journal entry was lost with a damaged page goes too: the ids of lost entries
// are given out again, and a new entry must not take an old entry's records as its own. A journal
// table of another shape refuses the statement; the rebuild goes on, its journal is off anyway.
void dropOrphanedUndo(sqlite3* target) {
    if (!hasTable(target, "journal_undo"))
        return;
    const char* sql = hasTable(target, "journal")
                          ? "DELETE FROM journal_undo WHERE entry_id NOT IN (SELECT id FROM journal)"
                          : "DELETE FROM journal_undo";
    sqlite3_exec(target, sql, nullptr, nullptr, nullptr);
}

std::string timestamp() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

int PhoneBookDb::rebuild(std::string* keptPath) {
    std::lock_guard lock(mutex_);
    if (!ensureOpen() || !damaged_) {
        error_ = db_ ? "the phone-book file is not damaged" : problem_;
        return 1;
    }
    const std::string fresh = path_ + ".rebuild";
    std::string kept = path_ + ".damaged-" + timestamp();
    for (int n = 2; ::access(kept.c_str(), F_OK) == 0; ++n)
        kept = path_ + ".damaged-" + timestamp() + "-" + std::to_string(n);
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-wal").c_str());
    ::unlink((fresh + "-shm").c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = "cannot create " + fresh + ": " + std::strerror(errno);
        return 1;
    }
    ::close(fd);

    // The tables as the damaged file names them, then whatever rows of each can still be read.
    std::vector<std::pair<std::string, std::string>> tables;
    {
        Statement schema = prepare(db_, "SELECT name, sql FROM main.sqlite_master WHERE type = 'table' AND "
                                        "name NOT LIKE 'sqlite_%' AND sql IS NOT NULL");
        while (schema && sqlite3_step(schema.get()) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 0)),
                                reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 1)));
    }
    sqlite3* target = nullptr;
    const std::string pageSize = "PRAGMA page_size=" + std::to_string(kPhoneBookPageBytes);
    bool ok = sqlite3_open_v2(fresh.c_str(), &target, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(target, pageSize.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(target, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(target, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const auto& [name, sql] : tables) {
        ok = ok && sqlite3_exec(target, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (ok)
            copyReadableRows(db_, target, name);
    }
    if (ok)
        dropOrphanedUndo(target);
    ok = ok && sqlite3_exec(target, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        error_ = target ? sqlite3_errmsg(target) : "cannot open " + fresh;
    sqlite3_close(target);
    if (!ok) {
        ::unlink(fresh.c_str());
        ::unlink((fresh + "-wal").c_str());
        ::unlink((fresh + "-shm").c_str());
        return 1;
    }
    close();
    // The damaged file goes aside with its write-ahead log, which belongs to it, not to the new file.
    if (::rename(path_.c_str(), kept.c_str()) != 0) {
        error_ = "cannot keep " + path_ + " as " + kept + ": " + std::strerror(errno);
        tried_ = false;
        ::unlink(fresh.c_str());
        return 1;
    }
    for (const char* side : {"-wal", "-shm"})
        ::rename((path_ + side).c_str(), (kept + side).c_str());
    ::rename((fresh + "-wal").c_str(), (path_ + "-wal").c_str());
    ::unlink((fresh + "-shm").c_str());
    const bool placed = ::rename(fresh.c_str(), path_.c_str()) == 0;
    tried_ = false;
    damaged_ = false;
    readOnly_ = false;
    problem_.clear();
    if (!placed || !ensureOpen()) {
        error_ = placed ? problem_ : "cannot move " + fresh + " to " + path_ + ": " + std::strerror(errno);
        return 1;
    }
    error_.clear();
    if (keptPath)
        *keptPath = kept;
    return 0;
}

} // namespace qelvo::svc
