#include "Journal.h"

#include "PhoneBookDb.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace qelvo::svc {

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS journal ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, action INTEGER NOT NULL, "
    "serial TEXT NOT NULL, device_id INTEGER NOT NULL, changes TEXT NOT NULL, "
    "outcome TEXT NOT NULL)";

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    return Statement(stmt);
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// A file older than the journal gets its table here, beside the phone book it already holds.
bool ensureTable(sqlite3* db) {
    return sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

Journal::Journal(PhoneBookDb& db, std::int64_t maxEntries) : db_(db), maxEntries_(maxEntries) {}

void Journal::setFailureReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard lock(reportMutex_);
    reporter_ = std::move(reporter);
}

void Journal::failed(const std::string& why) {
    std::lock_guard lock(reportMutex_);
    if (reported_)
        return;
    reported_ = true;
    if (reporter_)
        reporter_(why);
    else
        std::fprintf(stderr, "kvservice: the journal cannot be written (%s); actions go on unrecorded\n",
                     why.c_str());
}

bool Journal::run(const char* what, const std::function<bool(sqlite3*)>& work) {
    std::string why;
    const bool ok = db_.withConnection([&](sqlite3* db) {
        // The journal never waits for another process holding the file: the action it records
        // must not be slowed by it. The book's own calls keep their patience.
        sqlite3_busy_timeout(db, 0);
        const bool done = ensureTable(db) && work(db);
        if (!done)
            why = std::string(what) + ": " + sqlite3_errmsg(db);
        sqlite3_busy_timeout(db, kPhoneBookBusyTimeoutMs);
        return done;
    });
    if (!ok)
        failed(why.empty() ? std::string(what) + ": the phone-book database is unusable" : why);
    return ok;
}

std::int64_t Journal::add(const JournalEntry& entry) {
    std::int64_t id = 0;
    run("add", [&](sqlite3* db) {
        Statement insert =
            prepare(db, "INSERT INTO journal (time, action, serial, device_id, changes, outcome) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        Statement trim = prepare(db, "DELETE FROM journal WHERE id <= ?1");
        if (!insert || !trim)
            return false;
        bindText(insert.get(), 1, entry.time);
        sqlite3_bind_int(insert.get(), 2, entry.action);
        bindText(insert.get(), 3, entry.serial);
        sqlite3_bind_int(insert.get(), 4, entry.deviceId);
        bindText(insert.get(), 5, entry.changes);
        bindText(insert.get(), 6, entry.outcome);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            return false;
        id = sqlite3_last_insert_rowid(db);
        // Ids rise by one and only the oldest are ever deleted, so this keeps the newest maxEntries_.
        sqlite3_bind_int64(trim.get(), 1, id - maxEntries_);
        return sqlite3_step(trim.get()) == SQLITE_DONE;
    });
    return id;
}

bool Journal::setOutcome(std::int64_t id, const std::string& outcome) {
    return run("outcome", [&](sqlite3* db) {
        Statement update = prepare(db, "UPDATE journal SET outcome = ?2 WHERE id = ?1");
        if (!update)
            return false;
        sqlite3_bind_int64(update.get(), 1, id);
        bindText(update.get(), 2, outcome);
        return sqlite3_step(update.get()) == SQLITE_DONE;
    });
}

bool Journal::read(const std::function<bool(const JournalEntry&)>& visit) {
    std::vector<JournalEntry> entries;
    // Rows are copied out first: the visitor runs without the book's lock held.
    const bool ok = db_.withConnection([&](sqlite3* db) {
        if (!ensureTable(db))
            return false;
        Statement select =
            prepare(db, "SELECT id, time, action, serial, device_id, changes, outcome FROM journal "
                        "ORDER BY id DESC");
        if (!select)
            return false;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            entries.push_back({sqlite3_column_int64(select.get(), 0), columnText(select.get(), 1),
                               sqlite3_column_int(select.get(), 2), columnText(select.get(), 3),
                               sqlite3_column_int(select.get(), 4), columnText(select.get(), 5),
                               columnText(select.get(), 6)});
        }
        return rc == SQLITE_DONE;
    });
    if (!ok)
        return false;
    for (const JournalEntry& entry : entries)
        if (!visit(entry))
            break;
    return true;
}

} // namespace qelvo::svc
