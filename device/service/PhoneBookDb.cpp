#include "PhoneBookDb.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qelvo::svc {

namespace {

// Creates the missing directories of path's parent, each owner-only; existing ones stay as they are.
bool makeParents(const std::string& path, std::string& why) {
    std::vector<std::string> missing;
    std::string dir = path.substr(0, path.find_last_of('/'));
    while (!dir.empty()) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                why = dir + " is not a directory";
                return false;
            }
            break;
        }
        missing.push_back(dir);
        const auto slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + *it + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool fatal(int rc) {
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

} // namespace

PhoneBookDb::PhoneBookDb(std::string path, CharsetKind charset) : path_(std::move(path)), charset_(charset) {}

PhoneBookDb::~PhoneBookDb() {
    close();
}

void PhoneBookDb::close() {
    for (sqlite3_stmt** s : {&insert_, &remove_, &removeAll_, &first_, &next_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

void PhoneBookDb::markBroken(const std::string& why) {
    problem_ = why.empty() ? "unusable" : why;
    close();
}

bool PhoneBookDb::ensureOpen() {
    if (tried_)
        return db_ != nullptr;
    tried_ = true;
    if (path_.empty()) {
        markBroken("no database path (neither KVSERVICE_DB, XDG_DATA_HOME nor HOME is set)");
        return false;
    }
    std::string why;
    if (path_.find('/') != std::string::npos && !makeParents(path_, why)) {
        markBroken(why);
        return false;
    }
    // Create the file ourselves so it is owner-only from the start; SQLite gives its -wal and
    // -shm files the database file's permissions.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST) {
        markBroken("cannot create " + path_ + ": " + std::strerror(errno));
        return false;
    }

    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        markBroken(db_ ? sqlite3_errmsg(db_) : "cannot open " + path_);
        return false;
    }
    // SQLite quietly opens a file it may not write read-only: every change would then fail while
    // the book looked usable, so the operator would lose edits without being told.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        markBroken(path_ + " is read-only");
        return false;
    }
    sqlite3_busy_timeout(db_, kPhoneBookBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 0);

    // quick_check reads every page, so a damaged file is refused here rather than half-used.
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        const bool ok = rc == SQLITE_ROW && sqlite3_column_text(check, 0) &&
                        std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
        if (!ok) {
            markBroken(path_ + " is not a usable phone-book database");
            return false;
        }
    } else {
        markBroken(sqlite3_errmsg(db_));
        return false;
    }

    if (sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS phonebook (id INTEGER PRIMARY KEY, name BLOB NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        markBroken(sqlite3_errmsg(db_));
        return false;
    }
    const struct {
        sqlite3_stmt** stmt;
        const char* sql;
    } statements[] = {
        {&insert_, "INSERT OR REPLACE INTO phonebook (id, name) VALUES (?1, ?2)"},
        {&remove_, "DELETE FROM phonebook WHERE id = ?1"},
        {&removeAll_, "DELETE FROM phonebook"},
        {&first_, "SELECT id, name FROM phonebook ORDER BY id LIMIT 1"},
        {&next_, "SELECT id, name FROM phonebook WHERE id > ?1 ORDER BY id LIMIT 1"},
    };
    for (const auto& s : statements) {
        if (sqlite3_prepare_v2(db_, s.sql, -1, s.stmt, nullptr) != SQLITE_OK) {
            // A table of another shape under our name: refuse it rather than guess.
            markBroken(sqlite3_errmsg(db_));
            return false;
        }
    }
    // Only a file that proved to be our phone book is switched to WAL: that rewrites its header.
    if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        markBroken(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

int PhoneBookDb::status() {
    std::lock_guard lock(mutex_);
    return ensureOpen() ? 0 : 1;
}

std::string PhoneBookDb::problem() {
    std::lock_guard lock(mutex_);
    ensureOpen();
    return problem_;
}

std::string PhoneBookDb::lastError() {
    std::lock_guard lock(mutex_);
    return error_;
}

int PhoneBookDb::fail(int rc) {
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (depth_ > 0)
        groupFailed_ = true;
    if (fatal(rc))
        markBroken(error_);
    return rc == SQLITE_BUSY ? kPhoneBookBusy : rc == SQLITE_READONLY ? kPhoneBookReadOnly : 1;
}

bool PhoneBookDb::runSql(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every call that changes the book starts here, with the lock held: 0 when it may go on.
int PhoneBookDb::startCall() {
    if (depth_ == 0)
        error_.clear();
    else if (groupFailed_)
        return 1; // the group is lost already; its first failure stays the reason
    if (!ensureOpen()) {
        error_ = problem_;
        return 1;
    }
    return 0;
}

int PhoneBookDb::exec(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    const int result = rc == SQLITE_DONE ? 0 : fail(rc); // the reason is read before the reset
    if (db_) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    return result;
}

int PhoneBookDb::beginUpdate() {
    std::lock_guard lock(mutex_);
    if (const int rc = startCall(); rc != 0)
        return rc;
    if (depth_ > 0) {
        ++depth_;
        return 0;
    }
    // IMMEDIATE takes the write lock now, so a busy file is met here and not half-way through.
    if (!runSql("BEGIN IMMEDIATE"))
        return fail(sqlite3_errcode(db_));
    depth_ = 1;
    groupFailed_ = false;
    return 0;
}

int PhoneBookDb::endUpdate() {
    std::lock_guard lock(mutex_);
    if (depth_ == 0) {
        error_ = "no phone-book update is open";
        return 1;
    }
    if (--depth_ > 0)
        return groupFailed_ ? 1 : 0;
    if (!db_)
        return 1; // closed as unusable inside the group: SQLite rolled it back
    if (!groupFailed_ && runSql("COMMIT"))
        return 0;
    if (!groupFailed_)
        error_ = sqlite3_errmsg(db_);
    // SQLite may have rolled back already (a full disk, an I/O error).
    if (!sqlite3_get_autocommit(db_))
        runSql("ROLLBACK");
    groupFailed_ = false;
    return 1;
}

int PhoneBookDb::insert(int id, const char* name) {
    std::lock_guard lock(mutex_);
    if (const int rc = startCall(); rc != 0)
        return rc;
    if (!name) {
        error_ = "no name given";
        groupFailed_ = depth_ > 0;
        return 1;
    }
    // The callers hand 20-byte buffers; read no further than that.
    const std::string_view text(name, strnlen(name, kPhoneBookNameMaxBytes + 1));
    const std::size_t keep = cutLength(text, kPhoneBookNameMaxBytes, charset_);
    sqlite3_bind_int64(insert_, 1, id);
    sqlite3_bind_blob(insert_, 2, text.data(), static_cast<int>(keep), SQLITE_TRANSIENT);
    return exec(insert_);
}

int PhoneBookDb::remove(int id) {
    std::lock_guard lock(mutex_);
    if (const int rc = startCall(); rc != 0)
        return rc;
    sqlite3_bind_int64(remove_, 1, id);
    return exec(remove_);
}

int PhoneBookDb::removeAll() {
    std::lock_guard lock(mutex_);
    if (const int rc = startCall(); rc != 0)
        return rc;
    return exec(removeAll_);
}

int PhoneBookDb::stepRow(sqlite3_stmt* stmt, int* id, char* name) {
    const int rc = sqlite3_step(stmt);
    int result = 1;
    if (rc == SQLITE_ROW) {
        const std::int64_t rowId = sqlite3_column_int64(stmt, 0);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
        const int size = sqlite3_column_bytes(stmt, 1);
        // Stored names are at most 19 bytes already; a file edited by hand may hold longer ones.
        const std::string_view text(bytes ? bytes : "", bytes ? static_cast<std::size_t>(size) : 0);
        const std::size_t keep = cutLength(text, kPhoneBookNameMaxBytes, charset_);
        std::memcpy(name, text.data(), keep);
        name[keep] = '\0';
        *id = static_cast<int>(rowId);
        cursor_ = rowId;
        result = 0;
    } else if (rc != SQLITE_DONE) {
        const bool broken = fatal(rc);
        error_ = sqlite3_errmsg(db_);
        sqlite3_reset(stmt);
        if (broken)
            markBroken(error_);
        return 1;
    }
    if (depth_ == 0)
        error_.clear();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result;
}

int PhoneBookDb::first(int* id, char* name) {
    std::lock_guard lock(mutex_);
    cursor_.reset();
    if (!id || !name)
        return 1;
    if (!ensureOpen()) {
        error_ = problem_;
        return 1;
    }
    return stepRow(first_, id, name);
}

int PhoneBookDb::next(int* id, char* name) {
    std::lock_guard lock(mutex_);
    if (!id || !name || !cursor_ || !ensureOpen())
        return 1;
    sqlite3_bind_int64(next_, 1, *cursor_);
    return stepRow(next_, id, name);
}

} // namespace qelvo::svc
