// The book's calls on an open connection: groups, changes, the walk and the reads the journal's
// text needs. Opening the file and telling what is wrong with it are in PhoneBookDbOpen.cpp.
#include "device/service/stores/PhoneBookDb.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace qelvo::svc {

namespace {

// These codes condemn the file itself; after other errors, such as a busy file, the connection
// stays in use.
bool fatal(int rc) {
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// SQLite returns a null pointer for an empty blob, which std::string must not be given. The bytes
// are copied because the pointer dies with the next step or reset.
std::string blobText(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return std::string(bytes ? bytes : "",
                       bytes ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)) : 0);
}

} // namespace

// Call this right after the failing SQLite call, with the lock held, as sqlite3_errmsg tells only
// of the latest one. Inside a group it also condemns the group, so the outermost endUpdate rolls
// back.
int PhoneBookDb::fail(int rc) {
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (depth_ > 0)
        groupFailed_ = true;
    if (fatal(rc))
        markBroken(error_);
    return rc == SQLITE_BUSY ? kPhoneBookBusy : rc == SQLITE_READONLY ? kPhoneBookReadOnly : 1;
}

// Records no reason on failure; the caller must fetch it from the connection before running
// anything else.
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
    // Damage is tested before read-only, so a file that is both answers kPhoneBookDamaged.
    if (damaged_) {
        error_ = problem_;
        return kPhoneBookDamaged;
    }
    if (readOnly_) {
        error_ = problem_;
        return kPhoneBookReadOnly;
    }
    return 0;
}

int PhoneBookDb::exec(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    const int result = rc == SQLITE_DONE ? 0 : fail(rc); // the reason is read before the reset
    // fail may have closed the connection through markBroken, and then the statement must not be
    // touched. Otherwise the reset makes it ready for the next call's bindings.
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
    // An inner begin only counts. In a group that has already failed, startCall returns 1 before
    // this point and depth_ stays as it was, so a refused begin must not be paired with an end.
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
    // With depth_ at 2, this end leaves 1 and stores nothing; the next one commits. An inner end
    // already returns 1 when a call of the group has failed.
    if (--depth_ > 0)
        return groupFailed_ ? 1 : 0;
    if (!db_)
        return 1; // closed as unusable inside the group: SQLite rolled it back
    if (!groupFailed_ && runSql("COMMIT"))
        return 0;
    // Only a failed COMMIT sets the reason here, and before ROLLBACK can replace it; a group that
    // failed earlier keeps its first reason.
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
        // A bad argument never reaches SQLite or fail, so the group is condemned here; outside a
        // group the flag stays false.
        groupFailed_ = depth_ > 0;
        return 1;
    }
    if (id < kPhoneBookIdMin || id > kPhoneBookIdMax) {
        error_ = "the ID " + std::to_string(id) + " is outside the phone book's " +
                 std::to_string(kPhoneBookIdMin) + ".." + std::to_string(kPhoneBookIdMax);
        groupFailed_ = depth_ > 0;
        return 1;
    }
    // The callers hand 20-byte buffers; read no further than that.
    const std::string_view text(name, strnlen(name, kPhoneBookNameMaxBytes + 1));
    const std::size_t keep = cutLength(text, kPhoneBookNameMaxBytes, charset_);
    sqlite3_bind_int64(insert_, 1, id);
    // The name is bound as a blob, so SQLite applies no text encoding to the device bytes.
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

// Shared by first and next; name must have room for 20 bytes. At the end of the book it returns 1
// but leaves cursor_ alone, so a later next still starts from the last ID returned.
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
        // The message is copied before the reset, and the reset comes before markBroken, which may
        // close the connection the statement belongs to.
        error_ = sqlite3_errmsg(db_);
        sqlite3_reset(stmt);
        if (broken)
            markBroken(error_);
        return 1;
    }
    // Inside a group a successful read must not erase the reason of an earlier failed change.
    if (depth_ == 0)
        error_.clear();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result;
}

int PhoneBookDb::first(int* id, char* name) {
    std::lock_guard lock(mutex_);
    // Cleared before any check, so that after a failed first, next returns 1 instead of resuming
    // an older walk.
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

// The lock moves into the lease and is held until the lease is destroyed. The mutex is not
// recursive, so calling one of the book's locking methods meanwhile on the same thread would
// deadlock.
PhoneBookDb::Lease PhoneBookDb::lease() {
    std::unique_lock lock(mutex_);
    sqlite3* db = ensureOpen() ? db_ : nullptr;
    return Lease(std::move(lock), db, damaged_, readOnly_);
}

void PhoneBookDb::setBeforeClose(std::function<void()> beforeClose, const std::function<void()>& meanwhile) {
    std::lock_guard lock(mutex_);
    beforeClose_ = std::move(beforeClose);
    // Runs with the mutex held, so it must not call back into the book's locking methods.
    if (meanwhile)
        meanwhile();
}

StoredName PhoneBookDb::nameOf(int id) {
    std::lock_guard lock(mutex_);
    StoredName stored;
    if (!ensureOpen())
        return stored;
    sqlite3_bind_int64(nameOf_, 1, id);
    const int rc = sqlite3_step(nameOf_);
    // SQLITE_DONE means the ID has no entry, which is still a successful read: read is true and
    // name stays empty. Any other failure leaves read false, which the journal shows as "?".
    stored.read = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (rc == SQLITE_ROW) {
        const std::string name = blobText(nameOf_, 0);
        stored.name = name.substr(0, cutLength(name, kPhoneBookNameMaxBytes, charset_));
    }
    sqlite3_reset(nameOf_);
    sqlite3_clear_bindings(nameOf_);
    return stored;
}

std::optional<std::vector<std::pair<int, std::string>>> PhoneBookDb::entries() {
    std::lock_guard lock(mutex_);
    if (!ensureOpen())
        return std::nullopt;
    std::vector<std::pair<int, std::string>> all;
    int rc;
    while ((rc = sqlite3_step(entries_)) == SQLITE_ROW) {
        const std::string name = blobText(entries_, 1);
        all.emplace_back(sqlite3_column_int(entries_, 0),
                         name.substr(0, cutLength(name, kPhoneBookNameMaxBytes, charset_)));
    }
    sqlite3_reset(entries_);
    // An error part-way discards the rows already gathered, so a caller never takes a partial list
    // for the whole book; an empty book gives an empty vector instead.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return all;
}

std::optional<int> PhoneBookDb::count() {
    std::lock_guard lock(mutex_);
    if (!ensureOpen())
        return std::nullopt;
    // Stays empty when the step fails, which keeps an unreadable book apart from a count of 0.
    std::optional<int> n;
    if (sqlite3_step(count_) == SQLITE_ROW)
        n = sqlite3_column_int(count_, 0);
    sqlite3_reset(count_);
    return n;
}

} // namespace qelvo::svc
