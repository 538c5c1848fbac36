#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

// The statement plumbing the stores kept in the phone-book database share.
namespace qelvo::svc::sql {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

/** The statement compiled, or null when it does not compile (sqlite3_errmsg says why). */
inline Statement prepare(sqlite3* db, const char* text) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, text, -1, &stmt, nullptr);
    return Statement(stmt);
}

inline bool exec(sqlite3* db, const char* text) {
    return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

inline void bindBytes(sqlite3_stmt* stmt, int index, const void* data, int size) {
    sqlite3_bind_blob(stmt, index, data, size, SQLITE_TRANSIENT);
}

// Serials and names are the devices' bytes, not necessarily UTF-8: they are kept as blobs.
inline void bindBytes(sqlite3_stmt* stmt, int index, const std::string& bytes) {
    bindBytes(stmt, index, bytes.data(), static_cast<int>(bytes.size()));
}

inline std::string columnBytes(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

/**
 * Runs the CREATE TABLE IF NOT EXISTS statements of text. Outside a transaction it tries again
 * while another program holds the file (a second console making the same tables of a new file),
 * up to tries times, each try waiting the connection's busy timeout; inside one the transaction
 * already holds the file, and one try tells.
 */
inline bool createTables(sqlite3* db, const char* text, int tries) {
    const bool own = sqlite3_get_autocommit(db) != 0;
    for (int attempt = 0; attempt < (own ? tries : 1); ++attempt) {
        if (exec(db, text))
            return true;
        const int code = sqlite3_errcode(db);
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED)
            return false;
    }
    return false;
}

/**
 * Ends the savepoint name the caller opened: released when its work was done, otherwise rolled
 * back and released. True when the work stands.
 */
inline bool endSavepoint(sqlite3* db, const std::string& name, bool done) {
    if (done)
        done = exec(db, ("RELEASE " + name).c_str());
    if (!done) {
        exec(db, ("ROLLBACK TO " + name).c_str());
        exec(db, ("RELEASE " + name).c_str());
    }
    return done;
}

/**
 * After a store's call on a connection that was outside every transaction: ends what a failed call
 * left open. A write that met a busy file stays running (SQLite lets it be stepped again), and while
 * one runs the call's savepoint cannot be released; the transaction would stay open with a snapshot
 * that grows stale, and every later write on the connection, the journal's included, would fail as
 * busy. Called once the call's reason has been read: the reset and the rollback set their own.
 */
inline void endLeftOpen(sqlite3* db, bool wasFree) {
    if (!wasFree || sqlite3_get_autocommit(db) != 0)
        return;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt; stmt = sqlite3_next_stmt(db, stmt))
        if (sqlite3_stmt_busy(stmt))
            sqlite3_reset(stmt);
    exec(db, "ROLLBACK");
}

} // namespace qelvo::svc::sql
