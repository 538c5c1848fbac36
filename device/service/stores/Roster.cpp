#include "device/service/stores/Roster.h"

#include "device/api/KvService.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/ReachableRows.h"
#include "device/service/stores/SqlStatement.h"
#include "device/service/stores/UndoRecord.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace qelvo::svc {

using namespace sql;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS roster ("
    "kind INTEGER NOT NULL, serial BLOB NOT NULL, device_id INTEGER NOT NULL, name BLOB NOT NULL, "
    "record BLOB NOT NULL, first_heard INTEGER NOT NULL, last_heard INTEGER NOT NULL, sealed BLOB, "
    "PRIMARY KEY (kind, serial))";

// sealed is the box of the record's passwords (UndoSeal), the record holding zeros in their place;
// NULL in a row from before the passwords were sealed, whose record still holds them.
bool hasSealedColumn(sqlite3* db) {
    Statement info = prepare(db, "SELECT 1 FROM pragma_table_info('roster') WHERE name = 'sealed'");
    return info && sqlite3_step(info.get()) == SQLITE_ROW;
}

bool baseStation(int kind) {
    return kind == KV_ROSTER_BASE_STATION;
}

// The record with zeros for its passwords, and their box; an empty box when the key cannot be
// had, the passwords then not kept at all rather than kept in the clear.
std::string sealRecord(UndoSeal& seal, int kind, std::string& record) {
    std::string words = takePasswords(baseStation(kind), record);
    std::string box = words.empty() ? std::string() : seal.seal(words);
    sodium_memzero(words.data(), words.size());
    return box;
}

} // namespace

Roster::Roster(PhoneBookDb& db, UndoSeal& seal, std::int64_t maxDevices)
    : db_(db), seal_(seal), maxDevices_(maxDevices) {}

bool Roster::sealOlderRows(sqlite3* db) {
    // Inside another transaction the step waits for a roster call of its own.
    if (!older_.load() || sqlite3_get_autocommit(db) == 0)
        return true;
    if (!exec(db, "SAVEPOINT roster_seal"))
        return false;
    bool done = hasSealedColumn(db) || exec(db, "ALTER TABLE roster ADD COLUMN sealed BLOB");
    std::vector<std::tuple<std::int64_t, int, std::string>> rows;
    if (done) {
        Statement older = prepare(db, "SELECT rowid, kind, record FROM roster WHERE sealed IS NULL");
        int rc = older ? sqlite3_step(older.get()) : SQLITE_ERROR;
        for (; rc == SQLITE_ROW; rc = sqlite3_step(older.get()))
            rows.emplace_back(sqlite3_column_int64(older.get(), 0), sqlite3_column_int(older.get(), 1),
                              columnBytes(older.get(), 2));
        // A damaged page or a busy file: the step is tried again by the next call.
        done = rc == SQLITE_DONE;
    }
    bool keyless = false;
    Statement update =
        done ? prepare(db, "UPDATE roster SET record = ?1, sealed = ?2 WHERE rowid = ?3") : nullptr;
    done = done && update;
    for (auto& [rowid, kind, record] : rows) {
        if (!done)
            break;
        const std::string box = sealRecord(seal_, kind, record);
        // Without the key the older rows stay as they are, to be sealed once it can be had.
        if (box.empty() && passwordBytes(baseStation(kind), record.size()) > 0) {
            keyless = true;
            break;
        }
        sqlite3_reset(update.get());
        bindBytes(update.get(), 1, record);
        bindBytes(update.get(), 2, box);
        sqlite3_bind_int64(update.get(), 3, rowid);
        done = sqlite3_step(update.get()) == SQLITE_DONE;
    }
    for (auto& row : rows)
        sodium_memzero(std::get<2>(row).data(), std::get<2>(row).size());
    update = nullptr;
    done = endSavepoint(db, "roster_seal", done);
    if (done && !keyless) {
        older_ = false;
        // The pages that held the passwords go from the file and its -wal now, not at some later
        // checkpoint (secure_delete has zeroed the old cells in the pages written).
        if (!rows.empty())
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    return done;
}

bool Roster::run(const char* what, const std::function<bool(sqlite3*)>& work) {
    std::string why;
    bool busy = false;
    bool ok = false;
    {
        const PhoneBookDb::Lease lease = db_.lease();
        if (lease && !lease.damaged() && !lease.readOnly()) {
            sqlite3* db = lease.db();
            const bool wasFree = sqlite3_get_autocommit(db) != 0;
            // Making the table waits for another program holding the file, as the journal's writes
            // do; the batches themselves never wait: the next carries the same devices again.
            ok = createTables(db, kCreate, kJournalWriteTries) && sealOlderRows(db);
            if (ok) {
                sqlite3_busy_timeout(db, 0);
                ok = work(db);
            }
            if (!ok) {
                why = std::string(what) + ": " + sqlite3_errmsg(db);
                busy = sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED;
                endLeftOpen(db, wasFree);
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
        Statement upsert = prepare(
            db, "INSERT INTO roster (kind, serial, device_id, name, record, first_heard, last_heard, "
                "sealed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (kind, serial) DO UPDATE "
                "SET device_id = excluded.device_id, name = excluded.name, record = excluded.record, "
                "sealed = excluded.sealed, last_heard = max(last_heard, excluded.last_heard)");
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
            std::string record = d.record;
            const std::string box = sealRecord(seal_, d.kind, record);
            bindBytes(upsert.get(), 5, record);
            sqlite3_bind_int64(upsert.get(), 6, d.firstHeard);
            sqlite3_bind_int64(upsert.get(), 7, d.lastHeard);
            bindBytes(upsert.get(), 8, box);
            done = sqlite3_step(upsert.get()) == SQLITE_DONE;
            sodium_memzero(record.data(), record.size());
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

// A row as read: the device, its passwords' box, and whether the row is of the older form.
struct Row {
    RosterDevice device;
    std::string sealed;
    bool older = false;
};

std::string columnsOf(bool sealedColumn) {
    return std::string("kind, serial, device_id, name, record, first_heard, last_heard, ") +
           (sealedColumn ? "sealed" : "NULL");
}

Row rowOf(sqlite3_stmt* select) {
    Row row;
    RosterDevice& d = row.device;
    d.kind = sqlite3_column_int(select, 0);
    d.serial = columnBytes(select, 1);
    d.deviceId = sqlite3_column_int(select, 2);
    d.name = columnBytes(select, 3);
    d.record = columnBytes(select, 4);
    d.firstHeard = sqlite3_column_int64(select, 5);
    d.lastHeard = sqlite3_column_int64(select, 6);
    row.older = sqlite3_column_type(select, 7) == SQLITE_NULL;
    row.sealed = columnBytes(select, 7);
    return row;
}

// The rows a table with damaged pages still gives, in the roster's order; SQLite's reason when
// some were lost with their pages.
std::string salvage(sqlite3* db, std::vector<Row>& devices, bool sealedColumn) {
    devices.clear();
    const ReachableRows rows = reachableRows(db, "roster");
    Statement one =
        prepare(db, ("SELECT " + columnsOf(sealedColumn) + " FROM roster WHERE rowid = ?1").c_str());
    if (!one)
        return sqlite3_errmsg(db);
    for (const std::int64_t rowid : rows.rowids) {
        sqlite3_bind_int64(one.get(), 1, rowid);
        if (sqlite3_step(one.get()) == SQLITE_ROW)
            devices.push_back(rowOf(one.get()));
        sqlite3_reset(one.get());
    }
    std::sort(devices.begin(), devices.end(), [](const Row& a, const Row& b) {
        return a.device.kind != b.device.kind ? a.device.kind < b.device.kind
                                              : a.device.serial < b.device.serial;
    });
    return rows.damage;
}

// Reads every row into devices; empty when all were read, otherwise why not (busy set when
// another program held the file).
std::string readRows(sqlite3* db, std::vector<Row>& devices, bool& busy) {
    // Reading creates nothing: a file that is read-only, or damaged elsewhere, still gives its roster.
    Statement find = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'roster'");
    const int found = find ? sqlite3_step(find.get()) : sqlite3_errcode(db);
    if (found == SQLITE_DONE)
        return {};
    const bool sealedColumn = found == SQLITE_ROW && hasSealedColumn(db);
    Statement select =
        found == SQLITE_ROW
            ? prepare(db,
                      ("SELECT " + columnsOf(sealedColumn) + " FROM roster ORDER BY kind, serial").c_str())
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
    return salvage(db, devices, sealedColumn).empty() ? std::string() : damage;
}

} // namespace

bool Roster::read(const std::function<bool(const RosterDevice&)>& visit) {
    std::vector<Row> devices;
    std::string why;
    bool busy = false;
    bool usable = false;
    {
        // Rows are copied out first: the visitor runs without the book's lock held.
        const PhoneBookDb::Lease lease = db_.lease();
        usable = static_cast<bool>(lease);
        // A file the console may write has its older rows sealed before they are read.
        if (usable && !lease.damaged() && !lease.readOnly() && older_.load())
            sealOlderRows(lease.db());
        if (usable)
            why = readRows(lease.db(), devices, busy);
    }
    if (!usable)
        why = db_.problem();
    if (!usable || !why.empty())
        why = "read: " + (why.empty() ? std::string("the database is unusable") : why);
    // The boxes are opened outside the book's lock too.
    std::size_t unopened = 0;
    std::string trouble;
    for (Row& row : devices) {
        if (row.older)
            continue;
        RosterDevice& d = row.device;
        std::string words;
        const bool none = passwordBytes(baseStation(d.kind), d.record.size()) == 0;
        if (!none && (row.sealed.empty() || !seal_.open(row.sealed, words, &trouble) ||
                      !putPasswords(baseStation(d.kind), d.record, words)))
            ++unopened;
        sodium_memzero(words.data(), words.size());
    }
    if (unopened > 0 && why.empty())
        why = "read: the passwords of " + std::to_string(unopened) + " devices cannot be opened" +
              (trouble.empty() ? std::string() : " (" + trouble + ")");
    {
        std::lock_guard lock(errorMutex_);
        lastBusy_ = busy;
        lastError_ = why;
    }
    // What could be read is handed out even when some of it could not.
    bool visiting = true;
    for (Row& row : devices) {
        visiting = visiting && visit(row.device);
        sodium_memzero(row.device.record.data(), row.device.record.size());
    }
    return why.empty();
}

} // namespace qelvo::svc
