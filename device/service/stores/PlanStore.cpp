/*
 * Stores named plans, each a save time plus a set of handset rows, in two tables of the phone
 * book's SQLite database. Every statement goes through run, which borrows the connection by a
 * lease, creates the tables if needed and turns SQLite's outcome into a Result and an error text.
 * The public methods hand run a lambda with their SQL; save and remove group their changes under a
 * savepoint when no transaction is open, and otherwise join the open one. Names are checked before
 * the database is touched, and the last error has a mutex of its own, apart from the lease.
 */
#include "device/service/stores/PlanStore.h"

#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/SqlStatement.h"

#include <sqlite3.h>

#include <memory>

namespace qelvo::svc {

using namespace sql;

namespace {

// No foreign key ties the two tables, so save and remove must change both. The key (plan, serial)
// allows one row per handset in a plan. IF NOT EXISTS lets run execute this before each operation.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS service_plan ("
    "name TEXT NOT NULL PRIMARY KEY, saved INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS service_plan_handset ("
    "plan TEXT NOT NULL, serial BLOB NOT NULL, device_id INTEGER NOT NULL, "
    "priority BLOB NOT NULL, secondary BLOB NOT NULL, PRIMARY KEY (plan, serial))";

constexpr int kListBytes = static_cast<int>(kPlanListEntries * 2);

// A list is kept as 20 little-endian 16-bit entries, whatever the machine's byte order.
std::string listBytes(const std::array<std::uint16_t, kPlanListEntries>& entries) {
    std::string bytes(kListBytes, '\0');
    for (std::size_t i = 0; i < kPlanListEntries; ++i) {
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        bytes[2 * i] = static_cast<char>(entries[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(entries[i] >> 8);
    }
    return bytes;
}

// Refuses a NULL or a blob of any other length before touching entries, so the loop can't read
// past the column's data. The bytes are read as unsigned, so that one of 0x80 or more isn't
// sign-extended into the other half of the entry.
bool readList(sqlite3_stmt* stmt, int column, std::array<std::uint16_t, kPlanListEntries>& entries) {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
    if (!data || sqlite3_column_bytes(stmt, column) != kListBytes)
        return false;
    for (std::size_t i = 0; i < kPlanListEntries; ++i)
        entries[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return true;
}

/** Length of the UTF-8 sequence at text[i], or 0 when it is not a valid one. */
std::size_t utf8Length(const std::string& text, std::size_t i) {
    // The caller must pass i below text.size(), as the lead byte is read unchecked; the bytes
    // after it are read only once the length is known to fit.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Smallest code point that needs a sequence of each length, indexed by that length. It rejects
    // overlong forms: C0 AF has length 2 but decodes to 0x2F, below 0x80.
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C3 A9 passes: 0x03 << 6 | 0x29 gives 0xE9. ED A0 80 decodes to 0xD800, a surrogate, and is
    // refused, as is anything above 0x10FFFF.
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // C1 control characters are control characters too.
    if (code >= 0x80 && code < 0xA0)
        return 0;
    return length;
}

} // namespace

PlanStore::PlanStore(PhoneBookDb& db) : db_(db) {}

// The limit counts bytes, not characters.
bool PlanStore::validName(const std::string& name) {
    if (name.empty() || name.size() > kPlanNameMaxBytes)
        return false;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // utf8Length accepts every byte below 0x80, so ASCII control characters, NUL among them,
        // have to be caught here.
        if (c < 0x20 || c == 0x7F)
            return false;
        const std::size_t length = utf8Length(name, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Runs work under a lease and only on a database that is neither damaged nor read-only; otherwise
// the result stays Failed. A Failed caused by a lock becomes Busy, so that callers can tell it
// from other failures.
PlanStore::Result PlanStore::run(const char* what, const std::function<Result(sqlite3*)>& work) {
    std::string why;
    Result result = Failed;
    {
        const PhoneBookDb::Lease lease = db_.lease();
        if (lease && !lease.damaged() && !lease.readOnly()) {
            sqlite3* db = lease.db();
            // Noted before any work, since the work may itself open a transaction.
            const bool wasFree = sqlite3_get_autocommit(db) != 0;
            // Making the tables waits for another program holding the file, as the journal's writes do.
            result = createTables(db, kCreate, kJournalWriteTries) ? work(db) : Failed;
            // The code and message describe the connection's latest call, so both are taken before
            // endLeftOpen uses it again, and while the lease still holds it.
            const int code = sqlite3_errcode(db);
            if (result == Failed) {
                why = std::string(what) + ": " + sqlite3_errmsg(db);
                if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
                    result = Busy;
                endLeftOpen(db, wasFree);
            }
        } else if (lease) {
            why = std::string(what) + (lease.readOnly() ? ": the phone-book database is read-only"
                                                        : ": the phone-book database is damaged");
        }
    }
    // Taken after the lease has ended, so the two are not held together here. NotFound counts as
    // an answer, not an error, and clears the text as Done does.
    std::lock_guard lock(errorMutex_);
    if (result == Failed || result == Busy)
        lastError_ = why.empty() ? std::string(what) + ": the database is unusable" : why;
    else
        lastError_.clear();
    return result;
}

std::string PlanStore::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

PlanStore::Result PlanStore::save(const std::string& name, const std::vector<PlanHandsetRow>& handsets,
                                  std::int64_t savedAt) {
    if (!validName(name) || handsets.size() > kPlanMaxHandsets) {
        std::lock_guard lock(errorMutex_);
        lastError_ = validName(name) ? "save: too many handsets" : "save: not a plan name";
        return validName(name) ? Failed : BadName;
    }
    return run("save", [&](sqlite3* db) {
        // Inside a phone-book update the book's transaction already holds the plan.
        const bool own = sqlite3_get_autocommit(db) != 0;
        // Outside a transaction a savepoint starts one, so clearing the old rows and writing the
        // new ones take effect together or not at all.
        if (own && !exec(db, "SAVEPOINT plan_save"))
            return Failed;
        // The old rows go first; otherwise handsets missing from the new set would stay in the
        // plan.
        Statement clear = prepare(db, "DELETE FROM service_plan_handset WHERE plan = ?1");
        Statement plan = prepare(db, "INSERT OR REPLACE INTO service_plan (name, saved) VALUES (?1, ?2)");
        Statement row =
            prepare(db, "INSERT OR REPLACE INTO service_plan_handset "
                        "(plan, serial, device_id, priority, secondary) VALUES (?1, ?2, ?3, ?4, ?5)");
        bool done = clear && plan && row;
        if (done) {
            bindText(clear.get(), 1, name);
            done = sqlite3_step(clear.get()) == SQLITE_DONE;
        }
        if (done) {
            bindText(plan.get(), 1, name);
            sqlite3_bind_int64(plan.get(), 2, savedAt);
            done = sqlite3_step(plan.get()) == SQLITE_DONE;
        }
        for (const PlanHandsetRow& h : handsets) {
            if (!done)
                break;
            // A statement that has been stepped must be reset before it takes new bindings. If a
            // serial occurs twice in handsets, the later row replaces the earlier.
            sqlite3_reset(row.get());
            bindText(row.get(), 1, name);
            bindBytes(row.get(), 2, h.serial.data(), static_cast<int>(h.serial.size()));
            sqlite3_bind_int(row.get(), 3, h.deviceId);
            const std::string priority = listBytes(h.priority);
            const std::string secondary = listBytes(h.secondary);
            bindBytes(row.get(), 4, priority.data(), kListBytes);
            bindBytes(row.get(), 5, secondary.data(), kListBytes);
            done = sqlite3_step(row.get()) == SQLITE_DONE;
        }
        // With a transaction already open there is no savepoint to end, and the outcome is simply
        // returned.
        if (own)
            done = endSavepoint(db, "plan_save", done);
        return done ? Done : Failed;
    });
}

PlanStore::Result PlanStore::list(std::vector<PlanSummary>& plans) {
    plans.clear();
    return run("list", [&](sqlite3* db) {
        Statement select = prepare(db, "SELECT p.name, p.saved, (SELECT count(*) FROM service_plan_handset h "
                                       "WHERE h.plan = p.name) FROM service_plan p ORDER BY p.name");
        if (!select)
            return Failed;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            PlanSummary& p = plans.emplace_back();
            p.name = columnBytes(select.get(), 0);
            p.saved = sqlite3_column_int64(select.get(), 1);
            p.handsets = sqlite3_column_int(select.get(), 2);
        }
        // The loop also ends on an error, so only SQLITE_DONE means the list is complete.
        return rc == SQLITE_DONE ? Done : Failed;
    });
}

PlanStore::Result PlanStore::load(const std::string& name, std::vector<PlanHandsetRow>& handsets) {
    handsets.clear();
    // save refuses such a name, so it is reported as not found without asking the database.
    if (!validName(name))
        return NotFound;
    std::string damaged;
    const Result result = run("load", [&](sqlite3* db) {
        // Looked up separately because a plan may have no handsets: an empty row set alone would
        // not tell it from a missing plan.
        Statement exists = prepare(db, "SELECT 1 FROM service_plan WHERE name = ?1");
        Statement select =
            prepare(db, "SELECT serial, device_id, priority, secondary FROM service_plan_handset "
                        "WHERE plan = ?1 ORDER BY serial");
        if (!exists || !select)
            return Failed;
        bindText(exists.get(), 1, name);
        const int found = sqlite3_step(exists.get());
        if (found == SQLITE_DONE)
            return NotFound;
        if (found != SQLITE_ROW)
            return Failed;
        bindText(select.get(), 1, name);
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW && handsets.size() < kPlanMaxHandsets) {
            PlanHandsetRow& h = handsets.emplace_back();
            h.serial = columnBytes(select.get(), 0);
            h.deviceId = sqlite3_column_int(select.get(), 1);
            if (!readList(select.get(), 2, h.priority) || !readList(select.get(), 3, h.secondary)) {
                damaged = "load: a handset's lists are damaged";
                return Failed;
            }
        }
        // SQLITE_ROW here means the loop stopped at kPlanMaxHandsets with a further row waiting;
        // the rows read so far, lowest serials first, are the result.
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? Done : Failed;
    });
    // Set after run returns, because run writes its own text from SQLite's message, which knows
    // nothing of a malformed list. The rows read before the bad one are dropped, so no partial
    // plan is handed out.
    if (!damaged.empty()) {
        handsets.clear();
        std::lock_guard lock(errorMutex_);
        lastError_ = damaged;
    }
    return result;
}

PlanStore::Result PlanStore::remove(const std::string& name) {
    if (!validName(name))
        return NotFound;
    return run("delete", [&](sqlite3* db) {
        const bool own = sqlite3_get_autocommit(db) != 0;
        if (own && !exec(db, "SAVEPOINT plan_delete"))
            return Failed;
        Statement plan = prepare(db, "DELETE FROM service_plan WHERE name = ?1");
        Statement rows = prepare(db, "DELETE FROM service_plan_handset WHERE plan = ?1");
        bool done = plan && rows;
        int removed = 0;
        if (done) {
            bindText(plan.get(), 1, name);
            done = sqlite3_step(plan.get()) == SQLITE_DONE;
            // Read before the second DELETE, which would overwrite the count. It alone decides
            // between Done and NotFound, whatever handset rows are removed.
            removed = sqlite3_changes(db);
        }
        if (done) {
            bindText(rows.get(), 1, name);
            done = sqlite3_step(rows.get()) == SQLITE_DONE;
        }
        if (own)
            done = endSavepoint(db, "plan_delete", done);
        if (!done)
            return Failed;
        return removed > 0 ? Done : NotFound;
    });
}

} // namespace qelvo::svc
