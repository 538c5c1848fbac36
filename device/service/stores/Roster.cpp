#include "device/service/stores/Roster.h"

#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/ReachableRows.h"
#include "device/service/stores/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace qelvo::svc {

using namespace sql;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS roster ("
    "kind INTEGER NOT NULL, serial BLOB NOT NULL, device_id INTEGER NOT NULL, name BLOB NOT NULL, "
    "record BLOB NOT NULL, first_heard INTEGER NOT NULL, last_heard INTEGER NOT NULL, "
    "PRIMARY KEY (kind, serial))";

} // namespace

Roster::Roster(PhoneBookDb& db, std::int64_t maxDevices) : db_(db), maxDevices_(maxDevices) {}

bool Roster::run(const char* what, const std::function<bool(sqlite3*)>& work) {
    std::string why;
    bool busy = false;
    bool ok = false;
    {
        const PhoneBookDb::Lease lease = db_.lease();
        if (lease && !lease.damaged() && !lease.readOnly()) {
            sqlite3* db = lease.db();
            // Making the table waits for another program holding the file, as the journal's writes
            // do; the batches themselves never wait: the next carries the same devices again.
            ok = createTables(db, kCreate, kJournalWriteTries);
            if (ok) {
                sqlite3_busy_timeout(db, 0);
                ok = work(db);
            }
            if (!ok) {
                why = std::string(what) + ": " + sqlite3_errmsg(db);
                busy = sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED;
            }
            sqlite3_busy_timeout(db, kPhoneBookBusyTimeoutMs);
        } else if (lease) {
            why = std::string(what) + (lease.readOnly() ? ": the phone-book database is read-only"
                                                        : ": the phone-book database is damaged");
        }
    }
    std::lock_guard lock(errorMutex_);
    lastBusy_ = !ok && busy;
    lastError_ = ok ? std::string() : why.empty() ? std::string(what) + ": the database is unusable" : why;
    return ok;
}

std::string Roster::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

bool Roster::lastBusy() const {
    std::lock_guard lock(errorMutex_);
    return lastBusy_;
}

bool Roster::write(const std::vector<RosterDevice>& devices) {
    if (devices.empty())
        return true;
    return run("write", [&](sqlite3* db) {
        // Inside a phone-book update the book's transaction already holds the batch.
        const bool own = sqlite3_get_autocommit(db) != 0;
        if (own && !exec(db, "SAVEPOINT roster_write"))
            return false;
        Statement upsert =
            prepare(db, "INSERT INTO roster (kind, serial, device_id, name, record, first_heard, last_heard) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (kind, serial) DO UPDATE SET "
                        "device_id = excluded.device_id, name = excluded.name, record = excluded.record, "
                        "last_heard = max(last_heard, excluded.last_heard)");
        Statement trim = prepare(db, "DELETE FROM roster WHERE rowid IN (SELECT rowid FROM roster "
                                     "ORDER BY last_heard DESC LIMIT -1 OFFSET ?1)");
        bool done = upsert && trim;
        for (const RosterDevice& d : devices) {
            if (!done)
                break;
            sqlite3_reset(upsert.get());
            sqlite3_bind_int(upsert.get(), 1, d.kind);
            bindBytes(upsert.get(), 2, d.serial);
            sqlite3_bind_int(upsert.get(), 3, d.deviceId);
            bindBytes(upsert.get(), 4, d.name);
            bindBytes(upsert.get(), 5, d.record);
            sqlite3_bind_int64(upsert.get(), 6, d.firstHeard);
            sqlite3_bind_int64(upsert.get(), 7, d.lastHeard);
            done = sqlite3_step(upsert.get()) == SQLITE_DONE;
        }
        if (done) {
            sqlite3_bind_int64(trim.get(), 1, maxDevices_);
            done = sqlite3_step(trim.get()) == SQLITE_DONE;
        }
        if (own)
            done = endSavepoint(db, "roster_write", done);
        return done;
    });
}

bool Roster::remove(int kind, const std::string& serial) {
    return run("remove", [&](sqlite3* db) {
        Statement del = prepare(db, "DELETE FROM roster WHERE kind = ?1 AND serial = ?2");
        if (!del)
            return false;
        sqlite3_bind_int(del.get(), 1, kind);
        bindBytes(del.get(), 2, serial);
        return sqlite3_step(del.get()) == SQLITE_DONE;
    });
}

namespace {

constexpr const char* kColumns = "kind, serial, device_id, name, record, first_heard, last_heard";

RosterDevice rowOf(sqlite3_stmt* select) {
    RosterDevice d;
    d.kind = sqlite3_column_int(select, 0);
    d.serial = columnBytes(select, 1);
    d.deviceId = sqlite3_column_int(select, 2);
    d.name = columnBytes(select, 3);
    d.record = columnBytes(select, 4);
    d.firstHeard = sqlite3_column_int64(select, 5);
    d.lastHeard = sqlite3_column_int64(select, 6);
    return d;
}

// The rows a table with damaged pages still gives, in the roster's order; SQLite's reason when
// some were lost with their pages.
std::string salvage(sqlite3* db, std::vector<RosterDevice>& devices) {
    devices.clear();
    const ReachableRows rows = reachableRows(db, "roster");
    Statement one =
        prepare(db, (std::string("SELECT ") + kColumns + " FROM roster WHERE rowid = ?1").c_str());
    if (!one)
        return sqlite3_errmsg(db);
    for (const std::int64_t rowid : rows.rowids) {
        sqlite3_bind_int64(one.get(), 1, rowid);
        if (sqlite3_step(one.get()) == SQLITE_ROW)
            devices.push_back(rowOf(one.get()));
        sqlite3_reset(one.get());
    }
    std::sort(devices.begin(), devices.end(), [](const RosterDevice& a, const RosterDevice& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.serial < b.serial;
    });
    return rows.damage;
}

// Reads every row into devices; empty when all were read, otherwise why not (busy set when
// another program held the file).
std::string readRows(sqlite3* db, std::vector<RosterDevice>& devices, bool& busy) {
    // Reading creates nothing: a file that is read-only, or damaged elsewhere, still gives its roster.
    Statement find = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'roster'");
    const int found = find ? sqlite3_step(find.get()) : sqlite3_errcode(db);
    if (found == SQLITE_DONE)
        return {};
    Statement select =
        found == SQLITE_ROW
            ? prepare(db, (std::string("SELECT ") + kColumns + " FROM roster ORDER BY kind, serial").c_str())
            : nullptr;
    if (!select) {
        busy = sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED;
        return sqlite3_errmsg(db);
    }
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
        devices.push_back(rowOf(select.get()));
    if (rc == SQLITE_DONE)
        return {};
    if (rc != SQLITE_CORRUPT && rc != SQLITE_NOTADB) {
        busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
        return sqlite3_errmsg(db);
    }
    // A damaged page: the rows on the others are still the venue's devices.
    const std::string damage = sqlite3_errmsg(db);
    return salvage(db, devices).empty() ? std::string() : damage;
}

} // namespace

bool Roster::read(const std::function<bool(const RosterDevice&)>& visit) {
    std::vector<RosterDevice> devices;
    std::string why;
    bool busy = false;
    bool usable = false;
    {
        // Rows are copied out first: the visitor runs without the book's lock held.
        const PhoneBookDb::Lease lease = db_.lease();
        usable = static_cast<bool>(lease);
        if (usable)
            why = readRows(lease.db(), devices, busy);
    }
    if (!usable)
        why = db_.problem();
    if (!usable || !why.empty())
        why = "read: " + (why.empty() ? std::string("the database is unusable") : why);
    {
        std::lock_guard lock(errorMutex_);
        lastBusy_ = busy;
        lastError_ = why;
    }
    // What could be read is handed out even when some of it could not.
    for (const RosterDevice& d : devices)
        if (!visit(d))
            break;
    return why.empty();
}

} // namespace qelvo::svc
