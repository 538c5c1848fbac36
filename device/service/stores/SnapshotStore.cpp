/*
 * Turns a venue's devices, phone book and plans into byte strings, stores each under its digest,
 * and reads them back with the digests checked. take gathers the content and hands it to save,
 * which writes records and parts first, then the row that names them, then the row's tag. load
 * goes the other way: tag, parts, then records with their passwords put back. sweep deletes what
 * no remaining row reaches. The writers and Reader must agree byte for byte. Database work goes
 * through run, which holds the lease and turns failures into a result and lastError_.
 */
#include "device/service/stores/SnapshotStore.h"

#include "device/api/records.h"
#include "device/service/stores/Journal.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/SqlStatement.h"
#include "device/service/stores/UndoRecord.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cstring>
#include <map>

namespace qelvo::svc {

using namespace sql;

namespace {

// A snapshot row names its parts by digest: the device list in chunks, the book, the plans. Records
// and parts are kept once, whichever snapshots hold them.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS snapshot ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, taken INTEGER NOT NULL, "
    "operator TEXT NOT NULL, secrets INTEGER NOT NULL, devices INTEGER NOT NULL, "
    "book_entries INTEGER NOT NULL, plans INTEGER NOT NULL, chunks BLOB NOT NULL, book BLOB NOT NULL, "
    "plan BLOB NOT NULL, tag BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS snapshot_name ON snapshot (name) WHERE name <> '';"
    "CREATE TABLE IF NOT EXISTS snapshot_part (hash BLOB NOT NULL PRIMARY KEY, body BLOB NOT NULL) "
    "WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS snapshot_record (hash BLOB NOT NULL PRIMARY KEY, form INTEGER NOT NULL, "
    "record BLOB NOT NULL, sealed BLOB NOT NULL) WITHOUT ROWID";

// Digests have this one length, so they are stored back to back without a length: a row's chunks
// column with three chunks is 3 * kHash bytes.
constexpr std::size_t kHash = UndoSeal::kDigestBytes;
// A chunk of the device list ends after a device whose entry's first hash byte is below this (one in
// 32 on average), so that a device added or gone changes the chunk around it and no other.
constexpr unsigned char kChunkCut = 8;
// Bounds a chunk when no entry happens to cut it: 300 devices without a cut make chunks of 128,
// 128 and 44.
constexpr std::size_t kChunkMaxDevices = 128;

// Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
// Digests are taken over these bytes, so a change here would make stored parts fail their check.
void putWord(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The low half goes first, as longWord expects. The value passes through an unsigned type so that
// a negative one shifts by plain bit rules: -1 becomes eight ff bytes.
void putLong(std::string& out, std::int64_t value) {
    putWord(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
    putWord(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
}

// The length comes first, so device bytes may hold anything, zeros included: "ab" is written as 02
// 00 00 00 61 62.
void putBytes(std::string& out, const std::string& bytes) {
    putWord(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// Reads what the put functions wrote; every read checks the length left, and a short one fails the
// whole part.
struct Reader {
    // A reference, not a copy: the string must outlive the Reader.
    const std::string& in;
    // Never passes in.size(), since each read checks before it moves; the subtraction in.size() -
    // at therefore cannot wrap.
    std::size_t at = 0;
    bool ok = true;

    // False after a failed read too, so the while loops over a broken body end instead of reading
    // zeros for ever.
    bool more() const { return ok && at < in.size(); }
    std::uint32_t word() {
        if (!ok || in.size() - at < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at++])) << (8 * i);
        return value;
    }
    std::int64_t longWord() {
        // The low word is read in a statement of its own because the two operands of | have no
        // fixed order of evaluation, and the halves could be swapped.
        const std::uint64_t low = word();
        return static_cast<std::int64_t>(low | static_cast<std::uint64_t>(word()) << 32);
    }
    std::string bytes(std::size_t size) {
        // Compares with what is left instead of adding size to at, so a huge length taken from a
        // broken body cannot overflow the sum.
        if (!ok || in.size() - at < size) {
            ok = false;
            return {};
        }
        std::string out = in.substr(at, size);
        at += size;
        return out;
    }
    // When the length itself cannot be read, word gives 0 and clears ok, and bytes then returns an
    // empty string.
    std::string counted() {
        const std::uint32_t size = word();
        return bytes(size);
    }
};

// Gives 0 for a kind it does not know; save and take use that to tell a device that cannot be
// stored.
std::size_t recordSize(int kind) {
    return kind == kSnapshotBaseStation ? sizeof(BsCfg) : kind == kSnapshotTerminal ? sizeof(TerminalCfg) : 0;
}

// The bytes a record's digest is taken over, passwords included, so a changed password makes a new
// record. The kind is in it, so equal bytes of two kinds get two digests. The length 24 counts the
// literal's closing zero byte, which ends the label.
std::string recordMessage(int kind, const std::string& record) {
    std::string message("qelvo snapshot record 1", 24);
    putWord(message, static_cast<std::uint32_t>(kind));
    return message + record;
}

// The letter keeps parts of different use apart: an empty phone book and an empty plan list both
// have an empty body, yet 'B' and 'P' give them different digests. load must pass the letter save
// used.
std::string partMessage(char what, const std::string& body) {
    std::string message("qelvo snapshot part 1", 22);
    message += what;
    return message + body;
}

// The bytes a row's tag is made from. Each string carries its length, so bytes cannot move from
// one field into the next unnoticed: chunks "ab" with book "c" differs from "a" with "bc". The id
// is in it, so a tag fits its own row only. Any change to the fields or their order makes the tags
// already stored fail in load.
std::string rowMessage(const SnapshotSummary& s, const std::string& chunks, const std::string& book,
                       const std::string& plan) {
    std::string message("qelvo snapshot 1", 17);
    putLong(message, s.id);
    putBytes(message, s.name);
    putLong(message, s.taken);
    putBytes(message, s.operatorName);
    putWord(message, s.secrets ? 1 : 0);
    putWord(message, static_cast<std::uint32_t>(s.devices));
    putWord(message, static_cast<std::uint32_t>(s.bookEntries));
    putWord(message, static_cast<std::uint32_t>(s.plans));
    putBytes(message, chunks);
    putBytes(message, book);
    putBytes(message, plan);
    return message;
}

// No count is written because the array's length is fixed; each entry takes two bytes, low one
// first, so 0x1234 becomes 34 12.
std::string listBytes(const std::array<std::uint16_t, kPlanListEntries>& entries) {
    std::string out;
    for (const std::uint16_t e : entries) {
        out += static_cast<char>(e & 0xff);
        out += static_cast<char>(e >> 8);
    }
    return out;
}

// Takes the whole list or nothing: when fewer than 2 * kPlanListEntries bytes are left, entries
// stays as it was and r.ok is false.
void readList(Reader& r, std::array<std::uint16_t, kPlanListEntries>& entries) {
    const std::string bytes = r.bytes(2 * kPlanListEntries);
    if (!r.ok)
        return;
    for (std::size_t i = 0; i < kPlanListEntries; ++i)
        entries[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
}

// Has no count: the end of the body ends the book. The order of the entries is part of the digest,
// so the same book in another order would be stored as another part.
std::string bookBody(const std::vector<std::pair<int, std::string>>& book) {
    std::string body;
    for (const auto& [id, name] : book) {
        putWord(body, static_cast<std::uint32_t>(id));
        putBytes(body, name);
    }
    return body;
}

// Plans run to the end of the body, but handsets are nested inside a plan and need their count in
// front, or a reader could not tell where the next plan begins.
std::string planBody(const std::vector<SnapshotPlanRow>& plans) {
    std::string body;
    for (const SnapshotPlanRow& plan : plans) {
        putBytes(body, plan.name);
        putLong(body, plan.saved);
        putWord(body, static_cast<std::uint32_t>(plan.handsets.size()));
        for (const PlanHandsetRow& h : plan.handsets) {
            putBytes(body, h.serial);
            putWord(body, static_cast<std::uint32_t>(h.deviceId));
            body += listBytes(h.priority);
            body += listBytes(h.secondary);
        }
    }
    return body;
}

// A body that ends in the middle of an entry leaves a half-read last entry in book and returns
// false, so the caller must discard book then, as load does.
bool readBook(const std::string& body, std::vector<std::pair<int, std::string>>& book) {
    Reader r{body};
    while (r.more()) {
        const int id = static_cast<int>(r.word());
        std::string name = r.counted();
        book.emplace_back(id, std::move(name));
    }
    return r.ok;
}

bool readPlans(const std::string& body, std::vector<SnapshotPlanRow>& plans) {
    Reader r{body};
    while (r.more()) {
        SnapshotPlanRow& plan = plans.emplace_back();
        plan.name = r.counted();
        plan.saved = r.longWord();
        const std::uint32_t count = r.word();
        // Stops at the first failed read and at the handset limit, so a count out of a broken body
        // cannot make the list grow without bound.
        for (std::uint32_t i = 0; r.ok && i < count && i < kPlanMaxHandsets; ++i) {
            PlanHandsetRow& h = plan.handsets.emplace_back();
            h.serial = r.counted();
            h.deviceId = static_cast<int>(r.word());
            readList(r, h.priority);
            readList(r, h.secondary);
        }
        // A count over the limit fails the body as a whole; the loop above would otherwise have
        // cut the plan short in silence.
        r.ok = r.ok && count <= kPlanMaxHandsets;
    }
    return r.ok;
}

// A device's entry in a chunk: what it is, and the digest of its record.
struct DeviceEntry {
    int kind = 0;
    std::string serial;
    int deviceId = 0;
    std::string name;
    std::string recordHash;
};

// Reads the fields in the order in which save builds an entry; the two must change together. The
// digest comes last and has no length before it.
bool readChunk(const std::string& body, std::vector<DeviceEntry>& entries) {
    Reader r{body};
    while (r.more()) {
        DeviceEntry& e = entries.emplace_back();
        e.kind = static_cast<int>(r.word());
        e.serial = r.counted();
        e.deviceId = static_cast<int>(r.word());
        e.name = r.counted();
        e.recordHash = r.bytes(kHash);
    }
    return r.ok;
}

// An empty name passes, since a snapshot may have no name and no operator; any other must fit in
// most bytes and follow the rule for plan names.
bool goodName(const std::string& name, std::size_t most) {
    return name.empty() || (name.size() <= most && PlanStore::validName(name));
}

} // namespace

// Keeps references to db and seal, so both must outlive the store.
SnapshotStore::SnapshotStore(PhoneBookDb& db, UndoSeal& seal, std::size_t keep)
    : db_(db), seal_(seal), keep_(keep) {}

// Takes errorMutex_, which is not recursive, so it must not be called with that lock held. save
// and load call it after run has returned, so that their own words are the ones that stay.
void SnapshotStore::fail(std::string why) {
    std::lock_guard lock(errorMutex_);
    lastError_ = std::move(why);
}

std::string SnapshotStore::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

// Runs work with the database leased and the tables in place. A lease that is missing, damaged or
// read-only gives Failed without calling work. Results other than Done, Failed and Busy leave
// lastError_ alone; the caller words those itself through fail.
SnapshotStore::Result SnapshotStore::run(const char* what, const std::function<Result(sqlite3*)>& work) {
    std::string why;
    Result result = Failed;
    {
        const PhoneBookDb::Lease lease = db_.lease();
        if (lease && !lease.damaged() && !lease.readOnly()) {
            sqlite3* db = lease.db();
            // Taken before any work, so that endLeftOpen can be told whether a transaction was
            // already open when run was called.
            const bool wasFree = sqlite3_get_autocommit(db) != 0;
            result = createTables(db, kCreate, kJournalWriteTries) ? work(db) : Failed;
            // The code and message belong to the connection's latest call, so they are read before
            // endLeftOpen uses the connection again.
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
    // Locked only after the lease's block has ended, so a thread asking for lastError never waits
    // for database work.
    std::lock_guard lock(errorMutex_);
    if (result == Failed || result == Busy)
        lastError_ = why.empty() ? std::string(what) + ": the database is unusable" : why;
    else if (result == Done)
        lastError_.clear();
    return result;
}

// Checks names, sizes and key before the database is touched, then writes everything under one
// savepoint. Inside the work, done turns false at the first failure and later writes are skipped,
// so the code runs straight down to the one place that ends the savepoint.
SnapshotStore::Result SnapshotStore::save(const SnapshotContent& content, std::int64_t* id) {
    const SnapshotSummary& info = content.summary;
    if (!goodName(info.name, kSnapshotNameMaxBytes) ||
        !goodName(info.operatorName, kSnapshotOperatorMaxBytes)) {
        fail("save: not a snapshot or operator name");
        return BadName;
    }
    if (content.devices.size() > kSnapshotMaxDevices) {
        fail("save: too many devices");
        return Failed;
    }
    // load refuses a record that is not exactly its kind's size, so one of another size is turned
    // away here, before anything is written.
    for (const SnapshotDeviceRow& d : content.devices)
        if (recordSize(d.kind) == 0 || d.record.size() != recordSize(d.kind)) {
            fail("save: a device's record is not a whole base-station or terminal record");
            return Failed;
        }
    std::string why;
    // Asks for the key ahead of the database work, so that a missing key is told as NoKey with its
    // reason and not as a database failure.
    if (seal_.digest({}, true, &why).empty()) {
        fail("save: the undo key cannot be had: " + why);
        return NoKey;
    }
    const Result result = run("save", [&](sqlite3* db) -> Result {
        // With no transaction open, the savepoint acts as one and is ended here. Inside a caller's
        // transaction none is opened, and keeping or undoing the writes is the caller's.
        const bool own = sqlite3_get_autocommit(db) != 0;
        if (own && !exec(db, "SAVEPOINT snapshot_save"))
            return Failed;
        Statement taken = prepare(db, "SELECT 1 FROM snapshot WHERE name = ?1 AND name <> ''");
        Statement hasRecord = prepare(db, "SELECT 1 FROM snapshot_record WHERE hash = ?1");
        Statement putRecord =
            prepare(db, "INSERT INTO snapshot_record (hash, form, record, sealed) VALUES (?1, ?2, ?3, ?4)");
        Statement putPart = prepare(db, "INSERT OR IGNORE INTO snapshot_part (hash, body) VALUES (?1, ?2)");
        Statement putRow = prepare(db, "INSERT INTO snapshot (name, taken, operator, secrets, devices, "
                                       "book_entries, plans, chunks, book, plan, tag) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, x'')");
        Statement tagRow = prepare(db, "UPDATE snapshot SET tag = ?2 WHERE id = ?1");
        bool done = taken && hasRecord && putRecord && putPart && putRow && tagRow;
        // What the work returns when done ends up false: Failed, unless the name lookup below
        // finds a row and makes it NameTaken.
        Result refused = Failed;
        if (done && !info.name.empty()) {
            bindText(taken.get(), 1, info.name);
            const int rc = sqlite3_step(taken.get());
            done = rc == SQLITE_DONE;
            if (rc == SQLITE_ROW)
                refused = NameTaken;
        }
        // Stores a body under its digest and returns the digest. A part that is already there
        // counts as success through OR IGNORE, which is how snapshots come to share it. After a
        // failure nothing more is written, and the digest returned is of no use.
        const auto part = [&](char what, const std::string& body) {
            const std::string hash = seal_.digest(partMessage(what, body), false);
            sqlite3_reset(putPart.get());
            bindBytes(putPart.get(), 1, hash);
            bindBytes(putPart.get(), 2, body);
            done = done && !hash.empty() && sqlite3_step(putPart.get()) == SQLITE_DONE;
            return hash;
        };
        std::string chunks, chunk;
        std::size_t inChunk = 0;
        for (const SnapshotDeviceRow& d : content.devices) {
            if (!done)
                break;
            const std::string hash = seal_.digest(recordMessage(d.kind, d.record), false);
            // A statement must be reset before it is bound again; the one statement serves the
            // whole device list.
            sqlite3_reset(hasRecord.get());
            bindBytes(hasRecord.get(), 1, hash);
            const int rc = sqlite3_step(hasRecord.get());
            done = !hash.empty() && (rc == SQLITE_ROW || rc == SQLITE_DONE);
            // No row yet, so the record is new. One that an earlier snapshot stored is neither
            // sealed nor written again; only its digest goes into the chunk.
            if (done && rc == SQLITE_DONE) {
                // A copy, because takePasswords changes the record it is given and content belongs
                // to the caller.
                std::string plain = d.record;
                std::string secrets = takePasswords(d.kind == kSnapshotBaseStation, plain);
                const std::string sealed = seal_.seal(secrets);
                // The opened passwords are needed for the sealing alone and are wiped before the
                // next step can fail.
                sodium_memzero(secrets.data(), secrets.size());
                sqlite3_reset(putRecord.get());
                bindBytes(putRecord.get(), 1, hash);
                sqlite3_bind_int(putRecord.get(), 2, d.kind);
                bindBytes(putRecord.get(), 3, plain);
                bindBytes(putRecord.get(), 4, sealed);
                done = !sealed.empty() && sqlite3_step(putRecord.get()) == SQLITE_DONE;
            }
            std::string entry;
            putWord(entry, static_cast<std::uint32_t>(d.kind));
            putBytes(entry, d.serial);
            putWord(entry, static_cast<std::uint32_t>(d.deviceId));
            putBytes(entry, d.name);
            entry += hash;
            chunk += entry;
            unsigned char cut = 0;
            // Hashes the entry alone, without a key, so the same device gives the same cut in
            // every snapshot. A first byte of 5 ends the chunk here; 200 lets it run on.
            crypto_generichash(&cut, 1, reinterpret_cast<const unsigned char*>(entry.data()), entry.size(),
                               nullptr, 0);
            // The device is counted only when its hash makes no cut; either way of ending a chunk
            // sets the count back to zero.
            if (cut < kChunkCut || ++inChunk == kChunkMaxDevices) {
                chunks += part('C', chunk);
                chunk.clear();
                inChunk = 0;
            }
        }
        // Stores the devices after the last cut. With no devices at all there is no chunk, and
        // chunks stays empty.
        if (!chunk.empty())
            chunks += part('C', chunk);
        const std::string book = part('B', bookBody(content.book));
        const std::string plan = part('P', planBody(content.plans));
        SnapshotSummary row = info;
        // The counts come from the content and not from the caller's summary, since load compares
        // the device count with what it reads back.
        row.devices = static_cast<int>(content.devices.size());
        row.bookEntries = static_cast<int>(content.book.size());
        row.plans = static_cast<int>(content.plans.size());
        if (done) {
            bindText(putRow.get(), 1, row.name);
            sqlite3_bind_int64(putRow.get(), 2, row.taken);
            bindText(putRow.get(), 3, row.operatorName);
            sqlite3_bind_int(putRow.get(), 4, row.secrets ? 1 : 0);
            sqlite3_bind_int(putRow.get(), 5, row.devices);
            sqlite3_bind_int(putRow.get(), 6, row.bookEntries);
            sqlite3_bind_int(putRow.get(), 7, row.plans);
            bindBytes(putRow.get(), 8, chunks);
            bindBytes(putRow.get(), 9, book);
            bindBytes(putRow.get(), 10, plan);
            done = sqlite3_step(putRow.get()) == SQLITE_DONE;
        }
        // The tag covers the id, which exists only once the row is inserted, so the row goes in
        // with an empty tag and is stamped here. Both happen under the same savepoint.
        if (done) {
            row.id = sqlite3_last_insert_rowid(db);
            const std::string tag = seal_.stamp(rowMessage(row, chunks, book, plan));
            sqlite3_bind_int64(tagRow.get(), 1, row.id);
            bindBytes(tagRow.get(), 2, tag);
            done = !tag.empty() && sqlite3_step(tagRow.get()) == SQLITE_DONE;
        }
        if (done) {
            // In SQLite an OFFSET needs a LIMIT, and -1 means no limit. The newest keep_ unnamed
            // rows are skipped and the rest deleted: with keep_ at 400 and 401 unnamed rows, the
            // one with the lowest id goes.
            Statement trim = prepare(db, "DELETE FROM snapshot WHERE id IN (SELECT id FROM snapshot WHERE "
                                         "name = '' ORDER BY id DESC LIMIT -1 OFFSET ?1)");
            done = trim != nullptr;
            if (done) {
                sqlite3_bind_int64(trim.get(), 1, static_cast<std::int64_t>(keep_));
                done = sqlite3_step(trim.get()) == SQLITE_DONE;
            }
            // sweep reads every chunk of every snapshot, so it runs only when a row was dropped; a
            // save that drops none leaves no part unused.
            if (done && sqlite3_changes(db) > 0)
                done = sweep(db);
        }
        if (own)
            done = endSavepoint(db, "snapshot_save", done);
        // Set only after the savepoint has ended well, so the caller never gets the id of a row
        // that was undone.
        if (done && id)
            *id = row.id;
        return done ? Done : refused;
    });
    if (result == NameTaken)
        fail("save: a snapshot of that name is kept already");
    return result;
}

// Any source that cannot be read in full ends the call before save, so no snapshot with a gap is
// stored. Busy from the plans is passed on, which lets the caller tell a try worth repeating from
// a failure.
SnapshotStore::Result SnapshotStore::take(Roster& roster, PlanStore& plans, const SnapshotSummary& summary,
                                          std::int64_t* id) {
    SnapshotContent content;
    content.summary = summary;
    content.summary.secrets = true;
    // A roster row whose record is cut short is no device the console could write back.
    const bool read = roster.read([&](const RosterDevice& d) {
        if (recordSize(d.kind) != 0 && d.record.size() == recordSize(d.kind))
            content.devices.push_back({d.kind, d.serial, d.deviceId, d.name, d.record});
        return true;
    });
    // The roster also reports false when some passwords could not be opened and were handed out as
    // zeros; stopping here keeps such records out of a snapshot marked as having its secrets.
    if (!read) {
        fail("take: the roster cannot be read: " + roster.lastError());
        return Failed;
    }
    const auto book = db_.entries();
    if (!book) {
        fail("take: the phone book cannot be read: " + db_.lastError());
        return Failed;
    }
    content.book = *book;
    std::vector<PlanSummary> names;
    if (const PlanStore::Result listed = plans.list(names); listed != PlanStore::Done) {
        fail("take: the plans cannot be read: " + plans.lastError());
        return listed == PlanStore::Busy ? Busy : Failed;
    }
    for (const PlanSummary& p : names) {
        SnapshotPlanRow& plan = content.plans.emplace_back();
        plan.name = p.name;
        plan.saved = p.saved;
        if (const PlanStore::Result loaded = plans.load(p.name, plan.handsets); loaded != PlanStore::Done) {
            fail("take: the plan " + p.name + " cannot be read: " + plans.lastError());
            return loaded == PlanStore::Busy ? Busy : Failed;
        }
    }
    const Result saved = save(content, id);
    // These records hold opened passwords. save takes the content as const and cannot wipe it, so
    // it is done here, whatever save returned.
    for (SnapshotDeviceRow& d : content.devices)
        sodium_memzero(d.record.data(), d.record.size());
    return saved;
}

// Marks first, then deletes: rows name parts, and chunk parts name records. It must run after the
// snapshot rows are deleted and under the same savepoint, so that a failure halfway undoes both.
bool SnapshotStore::sweep(sqlite3* db) {
    // What the remaining snapshots hold: their parts, and the records their chunks name.
    std::set<std::string> parts, records;
    Statement rows = prepare(db, "SELECT chunks, book, plan FROM snapshot");
    Statement body = prepare(db, "SELECT body FROM snapshot_part WHERE hash = ?1");
    if (!rows || !body)
        return false;
    // A set, since snapshots share most chunks of an unchanged venue and each body then needs to
    // be read only once.
    std::set<std::string> chunks;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const std::string list = columnBytes(rows.get(), 0);
        for (std::size_t at = 0; at + kHash <= list.size(); at += kHash)
            chunks.insert(list.substr(at, kHash));
        parts.insert(columnBytes(rows.get(), 1));
        parts.insert(columnBytes(rows.get(), 2));
    }
    if (rc != SQLITE_DONE)
        return false;
    // The chunk bodies have to be read before any part is deleted, because they alone tell which
    // records are still in use.
    for (const std::string& hash : chunks) {
        parts.insert(hash);
        sqlite3_reset(body.get());
        bindBytes(body.get(), 1, hash);
        if (sqlite3_step(body.get()) != SQLITE_ROW)
            continue;
        std::vector<DeviceEntry> entries;
        readChunk(columnBytes(body.get(), 0), entries);
        for (const DeviceEntry& e : entries)
            records.insert(e.recordHash);
    }
    const auto drop = [&](const char* select, const char* remove, const std::set<std::string>& keep) {
        Statement all = prepare(db, select);
        Statement gone = prepare(db, remove);
        if (!all || !gone)
            return false;
        // The digests are collected before the first delete, because SQLite leaves open what a
        // SELECT sees when its table is changed while it is being stepped.
        std::vector<std::string> unused;
        int step;
        while ((step = sqlite3_step(all.get())) == SQLITE_ROW)
            if (std::string hash = columnBytes(all.get(), 0); !keep.count(hash))
                unused.push_back(std::move(hash));
        if (step != SQLITE_DONE)
            return false;
        for (const std::string& hash : unused) {
            sqlite3_reset(gone.get());
            bindBytes(gone.get(), 1, hash);
            if (sqlite3_step(gone.get()) != SQLITE_DONE)
                return false;
        }
        return true;
    };
    return drop("SELECT hash FROM snapshot_part", "DELETE FROM snapshot_part WHERE hash = ?1", parts) &&
           drop("SELECT hash FROM snapshot_record", "DELETE FROM snapshot_record WHERE hash = ?1", records);
}

// On a failure halfway snapshots may hold the rows read so far, so the caller must go by the
// result.
SnapshotStore::Result SnapshotStore::list(std::vector<SnapshotSummary>& snapshots) {
    snapshots.clear();
    return run("list", [&](sqlite3* db) {
        Statement select =
            prepare(db, "SELECT id, name, taken, operator, secrets, devices, book_entries, plans "
                        "FROM snapshot ORDER BY id");
        if (!select)
            return Failed;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            SnapshotSummary& s = snapshots.emplace_back();
            s.id = sqlite3_column_int64(select.get(), 0);
            s.name = columnBytes(select.get(), 1);
            s.taken = sqlite3_column_int64(select.get(), 2);
            s.operatorName = columnBytes(select.get(), 3);
            s.secrets = sqlite3_column_int(select.get(), 4) != 0;
            s.devices = sqlite3_column_int(select.get(), 5);
            s.bookEntries = sqlite3_column_int(select.get(), 6);
            s.plans = sqlite3_column_int(select.get(), 7);
        }
        return rc == SQLITE_DONE ? Done : Failed;
    });
}

// Checks from the outside in: the row's tag vouches for the digests it names, those for the parts,
// and the chunks for the records. What fails a digest, is missing or cannot be parsed gives
// Altered.
SnapshotStore::Result SnapshotStore::load(std::int64_t id, SnapshotContent& content) {
    content = {};
    // Filled inside the work but passed to fail only after run is done.
    std::string problem;
    const Result result = run("load", [&](sqlite3* db) -> Result {
        Statement row =
            prepare(db, "SELECT id, name, taken, operator, secrets, devices, book_entries, plans, "
                        "chunks, book, plan, tag FROM snapshot WHERE id = ?1");
        Statement body = prepare(db, "SELECT body FROM snapshot_part WHERE hash = ?1");
        Statement record = prepare(db, "SELECT form, record, sealed FROM snapshot_record WHERE hash = ?1");
        if (!row || !body || !record)
            return Failed;
        sqlite3_bind_int64(row.get(), 1, id);
        const int found = sqlite3_step(row.get());
        if (found == SQLITE_DONE)
            return NotFound;
        if (found != SQLITE_ROW)
            return Failed;
        SnapshotSummary& s = content.summary;
        s.id = sqlite3_column_int64(row.get(), 0);
        s.name = columnBytes(row.get(), 1);
        s.taken = sqlite3_column_int64(row.get(), 2);
        s.operatorName = columnBytes(row.get(), 3);
        s.secrets = sqlite3_column_int(row.get(), 4) != 0;
        s.devices = sqlite3_column_int(row.get(), 5);
        s.bookEntries = sqlite3_column_int(row.get(), 6);
        s.plans = sqlite3_column_int(row.get(), 7);
        const std::string chunks = columnBytes(row.get(), 8);
        const std::string book = columnBytes(row.get(), 9);
        const std::string plan = columnBytes(row.get(), 10);
        const std::string tag = columnBytes(row.get(), 11);
        const auto altered = [&](const std::string& what) {
            problem = "load: " + what + " is not as it was stored: it was changed outside the console";
            return Altered;
        };
        std::string why;
        // Comes before the digests and counts are used. A key that is absent or a different one is
        // told as NoKey, so that it is not mistaken for a changed row.
        switch (seal_.check(rowMessage(s, chunks, book, plan), tag, &why)) {
        case UndoSeal::Check::Good:
            break;
        case UndoSeal::Check::Mismatch:
            return altered("the snapshot's row");
        case UndoSeal::Check::OtherKey:
        case UndoSeal::Check::NoKey:
            problem = "load: the undo key cannot open the snapshot: " + why;
            return NoKey;
        }
        // A part whose body no longer gives its digest has been changed in the file.
        const auto partBody = [&](char what, const std::string& hash, std::string& out) {
            sqlite3_reset(body.get());
            bindBytes(body.get(), 1, hash);
            if (sqlite3_step(body.get()) != SQLITE_ROW)
                return false;
            out = columnBytes(body.get(), 0);
            return seal_.digest(partMessage(what, out), false) == hash;
        };
        std::string bookBytes, planBytes;
        if (!partBody('B', book, bookBytes) || !readBook(bookBytes, content.book))
            return altered("the phone book of the snapshot");
        if (!partBody('P', plan, planBytes) || !readPlans(planBytes, content.plans))
            return altered("the plans of the snapshot");
        // Records already opened, by digest, so devices with identical records cost one read and
        // one opening between them.
        std::map<std::string, std::string> opened;
        for (std::size_t at = 0; at + kHash <= chunks.size(); at += kHash) {
            std::string chunkBytes;
            std::vector<DeviceEntry> entries;
            if (!partBody('C', chunks.substr(at, kHash), chunkBytes) || !readChunk(chunkBytes, entries))
                return altered("a part of the snapshot's device list");
            for (DeviceEntry& e : entries) {
                auto known = opened.find(e.recordHash);
                if (known == opened.end()) {
                    sqlite3_reset(record.get());
                    bindBytes(record.get(), 1, e.recordHash);
                    if (sqlite3_step(record.get()) != SQLITE_ROW ||
                        sqlite3_column_int(record.get(), 0) != e.kind)
                        return altered("a device record of the snapshot");
                    std::string bytes = columnBytes(record.get(), 1);
                    std::string secrets;
                    // The order matters: the size is checked first, then the passwords are opened,
                    // and only then put back into a record known to be whole.
                    if (bytes.size() != recordSize(e.kind) ||
                        !seal_.open(columnBytes(record.get(), 2), secrets, &why) ||
                        !putPasswords(e.kind == kSnapshotBaseStation, bytes, secrets)) {
                        sodium_memzero(secrets.data(), secrets.size());
                        return altered("a device record of the snapshot");
                    }
                    sodium_memzero(secrets.data(), secrets.size());
                    // save took the digest with the passwords in place, so it can be compared only
                    // after they are back; the one check covers both the plain and the sealed
                    // column.
                    if (seal_.digest(recordMessage(e.kind, bytes), false) != e.recordHash)
                        return altered("a device record of the snapshot");
                    known = opened.emplace(e.recordHash, std::move(bytes)).first;
                }
                content.devices.push_back(
                    {e.kind, std::move(e.serial), e.deviceId, std::move(e.name), known->second});
            }
        }
        // The devices in content have copies of their own, so the ones kept for lookup are wiped
        // here.
        for (auto& [hash, bytes] : opened)
            sodium_memzero(bytes.data(), bytes.size());
        if (content.devices.size() != static_cast<std::size_t>(s.devices))
            return altered("the snapshot's device list");
        return Done;
    });
    // Whatever was read before the failure may hold opened passwords; it is wiped and emptied, so
    // the caller gets a whole snapshot or none.
    if (result != Done) {
        for (SnapshotDeviceRow& d : content.devices)
            sodium_memzero(d.record.data(), d.record.size());
        content = {};
    }
    if (!problem.empty())
        fail(problem);
    return result;
}

// Deletes the row and then, through sweep, the parts and records that only it held. Those still
// named by another snapshot stay.
SnapshotStore::Result SnapshotStore::remove(std::int64_t id) {
    return run("delete", [&](sqlite3* db) {
        const bool own = sqlite3_get_autocommit(db) != 0;
        if (own && !exec(db, "SAVEPOINT snapshot_delete"))
            return Failed;
        Statement gone = prepare(db, "DELETE FROM snapshot WHERE id = ?1");
        bool done = gone != nullptr;
        int removed = 0;
        if (done) {
            sqlite3_bind_int64(gone.get(), 1, id);
            done = sqlite3_step(gone.get()) == SQLITE_DONE;
            // Read at once, because the deletes in sweep would replace the count.
            removed = sqlite3_changes(db);
        }
        if (done && removed > 0)
            done = sweep(db);
        if (own)
            done = endSavepoint(db, "snapshot_delete", done);
        if (!done)
            return Failed;
        // An unknown id deletes nothing and is no failure: the savepoint ends normally and the
        // result is NotFound.
        return removed > 0 ? Done : NotFound;
    });
}

} // namespace qelvo::svc
