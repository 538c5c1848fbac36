#include "device/service/stores/Journal.h"

#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qelvo::svc {

namespace {

// The ids rise by one from the newest kept (the trim takes the oldest), so they need no sequence of
// their own: keeping one would write its page at every entry.
constexpr const char* kCreate = "CREATE TABLE IF NOT EXISTS journal ("
                                "id INTEGER PRIMARY KEY, time TEXT NOT NULL, action INTEGER NOT NULL, "
                                "serial TEXT NOT NULL, device_id INTEGER NOT NULL, changes TEXT NOT NULL, "
                                "outcome TEXT NOT NULL)";
// What undoing an entry needs, in a table of its own: the journal's columns stay as older consoles
// read them, and an entry without a row here is one that cannot be undone.
constexpr const char* kCreateUndo = "CREATE TABLE IF NOT EXISTS journal_undo (entry_id INTEGER PRIMARY KEY, "
                                    "form INTEGER NOT NULL, before BLOB NOT NULL, after BLOB NOT NULL, "
                                    "sealed BLOB NOT NULL)";
// Who wrote each entry, as consoles before the runs below kept it: a row per entry, still read and
// trimmed, no longer written.
enum OperatorSql { OperatorTrim, OperatorDrop, OperatorSqlCount };
constexpr const char* kOperatorSql[OperatorSqlCount] = {
    "DELETE FROM journal_operator WHERE entry_id < (SELECT coalesce(min(id), 0) FROM journal)",
    "DELETE FROM journal_operator WHERE entry_id = ?1",
};
// Who wrote each entry, kept once for a run of ids that one console takes ahead (kOperatorRun): a row
// per entry in a table of its own would write that table's page at every entry. The console shortens
// its run to its last entry when another program's entry comes between, at its next entry, and when
// it closes; another console's entry inside the run shortens it to just before. The journal's own
// columns stay as older consoles check them; entries without a run read as not known.
constexpr const char* kCreateOperatorRun = "CREATE TABLE IF NOT EXISTS journal_operator_run (first_id "
                                           "INTEGER PRIMARY KEY, last_id INTEGER NOT NULL, "
                                           "operator TEXT NOT NULL)";
constexpr std::int64_t kOperatorRun = 16;
enum RunSql { RunGet, RunShrinkCovering, RunDropFrom, RunSetLast, RunPut, RunTrim, RunSqlCount };
constexpr const char* kRunSql[RunSqlCount] = {
    "SELECT last_id, operator FROM journal_operator_run WHERE first_id = ?1",
    // Runs do not overlap: only the newest one that starts below an id can hold it.
    "UPDATE journal_operator_run SET last_id = ?1 - 1 WHERE first_id = (SELECT max(first_id) FROM "
    "journal_operator_run WHERE first_id < ?1) AND last_id >= ?1",
    "DELETE FROM journal_operator_run WHERE first_id >= ?1",
    "UPDATE journal_operator_run SET last_id = ?2 WHERE first_id = ?1 AND last_id > ?2",
    "INSERT OR REPLACE INTO journal_operator_run (first_id, last_id, operator) VALUES (?1, ?2, ?3)",
    "DELETE FROM journal_operator_run WHERE first_id < (SELECT coalesce(min(id), 0) FROM journal) AND "
    "last_id < (SELECT coalesce(min(id), 0) FROM journal)",
};

// The operator of the entry whose id is idColumn, as SQL: an older console's row of its own, else the
// run that holds the id, else "" (not known).
std::string operatorOf(const char* idColumn, bool perEntry, bool runs) {
    std::string text = "coalesce(";
    if (perEntry)
        text +=
            std::string("(SELECT o.operator FROM journal_operator o WHERE o.entry_id = ") + idColumn + "), ";
    if (runs)
        text += std::string("(SELECT CASE WHEN r.last_id >= ") + idColumn +
                " THEN r.operator END FROM journal_operator_run r WHERE r.first_id <= " + idColumn +
                " ORDER BY r.first_id DESC LIMIT 1), ";
    return text + "'')";
}

enum UndoSql { UndoPut, UndoGet, UndoTrim, UndoEntry, UndoDrop, UndoSqlCount };
constexpr const char* kUndoSql[UndoSqlCount] = {
    "INSERT OR REPLACE INTO journal_undo (entry_id, form, before, after, sealed) VALUES (?1, ?2, ?3, ?4, ?5)",
    // With the entry's serial and action, which the record's tag covers.
    "SELECT u.form, u.before, u.after, u.sealed, j.serial, j.action FROM journal_undo u "
    "LEFT JOIN journal j ON j.id = u.entry_id WHERE u.entry_id = ?1",
    "DELETE FROM journal_undo WHERE entry_id < (SELECT coalesce(min(id), 0) FROM journal)",
    "SELECT serial, action FROM journal WHERE id = ?1",
    "DELETE FROM journal_undo WHERE entry_id = ?1",
};
constexpr const char* kColumns[] = {"id", "time", "action", "serial", "device_id", "changes", "outcome"};

// The statements every write uses, prepared once per connection.
enum Sql { Insert, Below, TrimBelow, Count, TrimOldest, Span, SetOutcome, Rewrite, MaxId, SqlCount };
constexpr const char* kSql[SqlCount] = {
    "INSERT INTO journal (time, action, serial, device_id, changes, outcome) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "SELECT count(*) FROM journal WHERE id <= ?1",
    "DELETE FROM journal WHERE id <= ?1",
    "SELECT count(*) FROM journal",
    "DELETE FROM journal WHERE id IN (SELECT id FROM journal ORDER BY id LIMIT ?1)",
    "SELECT coalesce(max(id) - min(id) + 1, 0) = count(*) FROM journal",
    "UPDATE journal SET outcome = ?2 WHERE id = ?1 AND outcome = ''",
    "UPDATE journal SET device_id = ?2, changes = ?3, outcome = ?4 WHERE id = ?1",
    "SELECT coalesce(max(id), 0) FROM journal",
};

// Steps a statement to its end and leaves it ready for the next use.
bool done(sqlite3_stmt* stmt) {
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return ok;
}

std::optional<std::int64_t> number(sqlite3_stmt* stmt) {
    std::optional<std::int64_t> n;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return n;
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt* stmt, int index, const std::string& bytes) {
    sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string columnBlob(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                 : std::string();
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The names of a table's columns in order; empty when there is no such table.
std::vector<std::string> columnsOf(sqlite3* db, const char* table = "journal") {
    std::vector<std::string> names;
    sqlite3_stmt* info = nullptr;
    const std::string pragma = std::string("PRAGMA table_info(") + table + ")";
    if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &info, nullptr) == SQLITE_OK)
        while (sqlite3_step(info) == SQLITE_ROW)
            names.push_back(columnText(info, 1));
    sqlite3_finalize(info);
    return names;
}

// Whether the journal's table takes its ids from sqlite_sequence (AUTOINCREMENT, as older files have it).
bool sequenced(sqlite3* db) {
    const sql::Statement schema =
        sql::prepare(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'journal'");
    if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 0));
    return text && std::string_view(text).find("AUTOINCREMENT") != std::string_view::npos;
}

// An older file's journal gives up its sequence in place: a table's rows are stored the same with
// AUTOINCREMENT or without, so only its statement in the schema changes (as SQLite's own
// documentation describes for changes that leave the stored format alone), in one transaction,
// and the copy of the whole table that ALTER TABLE would need is not written. False when it could
// not be done now; the journal works either way.
bool dropSequence(sqlite3* db) {
    if (!sqlite3_get_autocommit(db))
        return false; // inside a phone-book group: a later write does it
    const sql::Statement schema =
        sql::prepare(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'journal'");
    if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW)
        return false;
    std::string text = columnText(schema.get(), 0);
    const std::string_view word = " AUTOINCREMENT";
    const std::size_t at = text.find(word);
    if (at == std::string::npos)
        return true;
    text.erase(at, word.size());
    int defensive = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
    bool ok = exec(db, "BEGIN IMMEDIATE");
    if (ok) {
        const sql::Statement version = sql::prepare(db, "PRAGMA schema_version");
        const std::int64_t schemaVersion = version && sqlite3_step(version.get()) == SQLITE_ROW
                                               ? sqlite3_column_int64(version.get(), 0)
                                               : -1;
        const sql::Statement update =
            sql::prepare(db, "UPDATE sqlite_schema SET sql = ?1 WHERE type = 'table' AND name = 'journal'");
        ok = schemaVersion >= 0 && update;
        if (ok) {
            bindText(update.get(), 1, text);
            ok = sqlite3_step(update.get()) == SQLITE_DONE && sqlite3_changes(db) == 1;
        }
        // The new schema version makes every connection, this one too, read the statement again.
        ok = ok && exec(db, ("PRAGMA schema_version = " + std::to_string(schemaVersion + 1)).c_str()) &&
             exec(db, "DELETE FROM sqlite_sequence WHERE name = 'journal'") && exec(db, "COMMIT");
        if (!ok && !sqlite3_get_autocommit(db))
            exec(db, "ROLLBACK");
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
    return ok;
}

// The statements of a table beside the journal, all or none: without them the journal goes on
// without what that table keeps.
template <std::size_t N>
void prepareAll(sqlite3* db, const char* const (&sql)[N], std::vector<sqlite3_stmt*>& statements) {
    statements.assign(N, nullptr);
    for (std::size_t i = 0; i < N; ++i)
        if (sqlite3_prepare_v2(db, sql[i], -1, &statements[i], nullptr) != SQLITE_OK) {
            for (sqlite3_stmt* stmt : statements)
                sqlite3_finalize(stmt);
            statements.clear();
            return;
        }
}

// A text found in bytes with ASCII letters in either case (as LIKE folds them), by a
// Boyer-Moore-Horspool search: the filter looks through every entry's texts at each keystroke.
class Folded {
public:
    explicit Folded(std::string_view text) : text_(text.size(), '\0') {
        for (std::size_t i = 0; i < text.size(); ++i)
            text_[i] = fold(text[i]);
        skip_.fill(text_.size());
        for (std::size_t i = 0; i + 1 < text_.size(); ++i)
            skip_[static_cast<unsigned char>(text_[i])] = text_.size() - 1 - i;
    }
    bool in(const char* hay, std::size_t size) const {
        const std::size_t n = text_.size();
        if (n == 0)
            return true;
        for (std::size_t at = 0; at + n <= size;) {
            const char last = fold(hay[at + n - 1]);
            if (last == text_[n - 1]) {
                std::size_t i = 0;
                while (i + 1 < n && fold(hay[at + i]) == text_[i])
                    ++i;
                if (i + 1 == n)
                    return true;
            }
            at += skip_[static_cast<unsigned char>(last)];
        }
        return false;
    }
    bool in(const std::string& hay) const { return in(hay.data(), hay.size()); }

private:
    static char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
    std::string text_;
    std::array<std::size_t, 256> skip_{};
};

// The device as the window shows it ("serial / ID n"), made in device: a serial is at most a few
// dozen bytes.
std::string_view deviceShown(std::string_view serial, int id, char (&device)[96]) {
    const std::size_t kept = std::min<std::size_t>(serial.size(), 64);
    std::memcpy(device, serial.data(), kept);
    std::size_t length = kept;
    if (id != 0)
        length += static_cast<std::size_t>(
            std::snprintf(device + kept, sizeof device - kept, "%sID %d", kept > 0 ? " / " : "", id));
    return std::string_view(device, std::min(length, sizeof device - 1));
}

std::string_view textArg(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

// journal_holds(text, time, serial, device_id, changes, outcome): whether the entry's texts as the
// window shows them hold text, ASCII letters in either case. The prepared text is kept with the
// statement for all its rows.
void journalHolds(sqlite3_context* context, int, sqlite3_value** args) {
    auto* folded = static_cast<Folded*>(sqlite3_get_auxdata(context, 0));
    if (!folded) {
        folded = new Folded(textArg(args[0]));
        sqlite3_set_auxdata(context, 0, folded, [](void* p) { delete static_cast<Folded*>(p); });
        folded = static_cast<Folded*>(sqlite3_get_auxdata(context, 0));
        if (!folded) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    const std::string_view text = textArg(args[0]);
    const auto holds = [&](std::string_view hay) { return folded->in(hay.data(), hay.size()); };
    bool found = holds(textArg(args[1])) || holds(textArg(args[5]));
    if (!found) {
        char device[96];
        found = holds(deviceShown(textArg(args[2]), sqlite3_value_int(args[3]), device));
    }
    if (!found) {
        const std::string_view changes = textArg(args[4]);
        // Lines are joined as shown only where the text could reach over a line's end.
        if (text.find_first_of("; ") == std::string_view::npos) {
            found = holds(changes);
        } else {
            std::string shown;
            shown.reserve(changes.size() + 64);
            for (const char c : changes) {
                if (c == '\n')
                    shown.append("; ");
                else
                    shown.push_back(c);
            }
            found = folded->in(shown);
        }
    }
    sqlite3_result_int(context, found ? 1 : 0);
}

// An entry whose texts are longer than this lies mostly in overflow pages (512-byte pages): it gets
// a summary of its own, where a shorter one's texts go into its run's.
constexpr std::size_t kLongText = 800;

// The slot of a trigram of ASCII-folded bytes among the 32,768 bits of an entry's summary.
std::uint32_t trigramSlot(unsigned char a, unsigned char b, unsigned char c) {
    const auto fold = [](unsigned char x) { return x >= 'A' && x <= 'Z' ? x + 32u : std::uint32_t(x); };
    return ((fold(a) << 16 | fold(b) << 8 | fold(c)) * 2654435761u) >> 17;
}

template <class Visit> void eachTrigram(std::string_view text, Visit visit) {
    for (std::size_t i = 0; i + 3 <= text.size(); ++i)
        visit(trigramSlot(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]),
                          static_cast<unsigned char>(text[i + 2])));
}

// A summary of N words holds the trigram slots folded onto its bits.
template <std::size_t N> constexpr std::uint32_t kSlotsPerBit = 32768 / (64 * N);

template <std::size_t N>
bool holdsAll(const std::array<std::uint64_t, N>& bits, const std::vector<std::uint32_t>& slots) {
    for (std::uint32_t slot : slots) {
        slot /= kSlotsPerBit<N>;
        if (!(bits[slot >> 6] >> (slot & 63) & 1))
            return false;
    }
    return true;
}

// The trigrams of a text, as kept and as shown (its lines joined by "; ").
template <std::size_t N> void addTrigrams(std::array<std::uint64_t, N>& bits, std::string_view text) {
    const auto set = [&](std::uint32_t slot) {
        slot /= kSlotsPerBit<N>;
        bits[slot >> 6] |= std::uint64_t(1) << (slot & 63);
    };
    eachTrigram(text, set);
    if (text.find('\n') == std::string_view::npos)
        return;
    std::string shown;
    shown.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            shown.append("; ");
        else
            shown.push_back(c);
    }
    eachTrigram(shown, set);
}

// Entries are summarised in runs of this many ids (by id / kBlockIds, rounded down): 782 runs of
// 2 KB at the cap.
constexpr std::int64_t kBlockIds = 128;

std::int64_t blockKey(std::int64_t id) {
    return id >= 0 ? id / kBlockIds : -((-(id + 1)) / kBlockIds) - 1;
}

// An action's bit in a run's summary; values no console writes share the last one.
std::uint64_t actionBit(int action) {
    return std::uint64_t(1) << (action >= 0 && action < 63 ? action : 63);
}

} // namespace

Journal::Journal(PhoneBookDb& db, std::int64_t maxEntries)
    : db_(db), maxEntries_(maxEntries), trimStep_(std::max<std::int64_t>(1, maxEntries / kJournalTrimSteps)) {
    db_.setBeforeClose([this] { forgetConnection(); });
}

Journal::~Journal() {
    db_.setBeforeClose({}, [this] { forgetConnection(); });
}

void Journal::forgetConnection() {
    // The run this console took ahead ends at its last entry: the ids after it are not its own.
    if (run_ && !runStatements_.empty() && sqlite3_get_autocommit(run_->db)) {
        sqlite3_stmt* setLast = runStatements_[RunSetLast];
        sqlite3_bind_int64(setLast, 1, run_->first);
        sqlite3_bind_int64(setLast, 2, run_->lastOwn);
        done(setLast);
    }
    run_.reset();
    for (sqlite3_stmt* stmt : runStatements_)
        sqlite3_finalize(stmt);
    runStatements_.clear();
    for (sqlite3_stmt* stmt : statements_)
        sqlite3_finalize(stmt);
    statements_.clear();
    for (sqlite3_stmt* stmt : undoStatements_)
        sqlite3_finalize(stmt);
    undoStatements_.clear();
    for (sqlite3_stmt* stmt : operatorStatements_)
        sqlite3_finalize(stmt);
    operatorStatements_.clear();
    state_ = State::Unknown;
    gapFree_ = false;
    madeInTransaction_ = false;
    oldestShown_.reset();
    longTexts_.clear();
    blocks_.clear();
    blocksOver_ = false;
    longKnown_ = false;
}

void Journal::setFailureReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard lock(reportMutex_);
    reporter_ = std::move(reporter);
}

std::optional<JournalProblem> Journal::takeProblem() {
    std::lock_guard lock(reportMutex_);
    if (!problem_ || problemTaken_)
        return std::nullopt;
    problemTaken_ = true;
    return problem_;
}

void Journal::failed(JournalProblem::Kind kind, const std::string& why) {
    std::lock_guard lock(reportMutex_);
    if (reported_)
        return;
    reported_ = true;
    problem_ = JournalProblem{kind, why};
    if (reporter_)
        reporter_(why);
    else
        std::fprintf(stderr, "kvservice: the journal cannot be written (%s); actions go on unrecorded\n",
                     why.c_str());
}

// Whether the journal can be used on this connection: its table is made where it is missing, and a
// table of the same name but another shape, or a damaged file, turns the journal off.
bool Journal::ready(sqlite3* db, bool damaged, bool readOnly) {
    // Tables made inside a transaction of the book's go with it when it rolls back: until one is
    // seen outside every transaction, each use looks for them again.
    if (state_ == State::Ready && madeInTransaction_) {
        const bool settled = sqlite3_get_autocommit(db) != 0;
        if (columnsOf(db).empty() || (!undoStatements_.empty() && columnsOf(db, "journal_undo").empty()) ||
            (!runStatements_.empty() && columnsOf(db, "journal_operator_run").empty()))
            forgetConnection();
        else if (settled)
            madeInTransaction_ = false;
    }
    if (state_ != State::Unknown)
        return state_ == State::Ready;
    const bool inTransaction = sqlite3_get_autocommit(db) == 0;
    if (damaged) {
        state_ = State::Off;
        failed(JournalProblem::Kind::FileDamaged, "the phone-book file is damaged");
        return false;
    }
    std::vector<std::string> columns = columnsOf(db);
    if (columns.empty() && !readOnly) {
        // Waits for another program holding the file as every journal write does.
        if (!sql::createTables(db, kCreate, kJournalWriteTries)) {
            failed(JournalProblem::Kind::Unwritable, std::string("create: ") + sqlite3_errmsg(db));
            return false; // tried again with the next write
        }
        madeInTransaction_ = inTransaction;
        columns = columnsOf(db);
    }
    if (columns.empty() && readOnly)
        return false; // nothing recorded yet, and nothing can be
    if (columns != std::vector<std::string>(std::begin(kColumns), std::end(kColumns))) {
        state_ = State::Off;
        failed(JournalProblem::Kind::ForeignTable, "the table journal in the phone-book file is not this "
                                                   "program's journal; it is left as it is");
        return false;
    }
    if (!readOnly && sequenced(db))
        dropSequence(db);
    sequenced_ = sequenced(db);
    sqlite3_create_function_v2(
        db, "journal_may_hold", 1, SQLITE_UTF8, this,
        [](sqlite3_context* context, int, sqlite3_value** args) {
            sqlite3_result_int(context, mayHold(sqlite3_user_data(context), sqlite3_value_int64(args[0])));
        },
        nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "journal_holds", 6, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               journalHolds, nullptr, nullptr, nullptr);
    statements_.assign(SqlCount, nullptr);
    for (int i = 0; i < SqlCount; ++i) {
        if (sqlite3_prepare_v2(db, kSql[i], -1, &statements_[static_cast<std::size_t>(i)], nullptr) !=
            SQLITE_OK) {
            const std::string why = std::string("prepare: ") + sqlite3_errmsg(db);
            forgetConnection();
            state_ = State::Off;
            failed(JournalProblem::Kind::ForeignTable, why);
            return false;
        }
    }
    // Without its undo table the journal still records; its entries then cannot be undone.
    if (!readOnly && columnsOf(db, "journal_undo").empty() &&
        sql::createTables(db, kCreateUndo, kJournalWriteTries))
        madeInTransaction_ = madeInTransaction_ || inTransaction;
    if (columnsOf(db, "journal_undo") ==
        std::vector<std::string>{"entry_id", "form", "before", "after", "sealed"}) {
        prepareAll(db, kUndoSql, undoStatements_);
    }
    if (columnsOf(db, "journal_operator") == std::vector<std::string>{"entry_id", "operator"})
        prepareAll(db, kOperatorSql, operatorStatements_);
    if (!readOnly && columnsOf(db, "journal_operator_run").empty() &&
        sql::createTables(db, kCreateOperatorRun, kJournalWriteTries))
        madeInTransaction_ = madeInTransaction_ || inTransaction;
    if (columnsOf(db, "journal_operator_run") == std::vector<std::string>{"first_id", "last_id", "operator"})
        prepareAll(db, kRunSql, runStatements_);
    state_ = State::Ready;
    return true;
}

sqlite3_stmt* Journal::statement(sqlite3*, int index) {
    return statements_[static_cast<std::size_t>(index)];
}

bool Journal::write(const char* what, const std::function<bool(sqlite3*)>& work) {
    const PhoneBookDb::Lease lease = db_.lease();
    if (!lease) {
        failed(JournalProblem::Kind::Unwritable, std::string(what) + ": the phone-book database is unusable");
        return false;
    }
    sqlite3* db = lease.db();
    const bool usable = ready(db, lease.damaged(), lease.readOnly());
    // A read-only book is told whether or not it holds a journal yet; one that is off told its own reason.
    if (lease.readOnly() && state_ != State::Off) {
        failed(JournalProblem::Kind::Unwritable,
               std::string(what) + ": the phone-book database is read-only");
        return false;
    }
    if (!usable)
        return false;
    // Inside a phone-book group the entry is part of the group's transaction.
    if (!sqlite3_get_autocommit(db)) {
        if (work(db))
            return true;
        failed(JournalProblem::Kind::Unwritable, std::string(what) + ": " + sqlite3_errmsg(db));
        return false;
    }
    std::string why;
    for (int attempt = 0; attempt < kJournalWriteTries; ++attempt) {
        // IMMEDIATE waits (the book's busy timeout) for another program that holds the file.
        if (!exec(db, "BEGIN IMMEDIATE")) {
            why = sqlite3_errmsg(db);
            if (sqlite3_errcode(db) == SQLITE_BUSY)
                continue;
            break;
        }
        if (work(db) && exec(db, "COMMIT"))
            return true;
        why = sqlite3_errmsg(db);
        const bool busy = sqlite3_errcode(db) == SQLITE_BUSY;
        if (!sqlite3_get_autocommit(db))
            exec(db, "ROLLBACK");
        if (!busy)
            break;
    }
    failed(JournalProblem::Kind::Unwritable, std::string(what) + ": " + why);
    return false;
}

bool Journal::insert(sqlite3* db, const JournalEntry& entry, std::int64_t& id) {
    sqlite3_stmt* insert = statement(db, Insert);
    bindText(insert, 1, entry.time);
    sqlite3_bind_int(insert, 2, entry.action);
    bindText(insert, 3, entry.serial);
    sqlite3_bind_int(insert, 4, entry.deviceId);
    bindText(insert, 5, entry.changes);
    bindText(insert, 6, entry.outcome);
    if (!done(insert))
        return false;
    id = sqlite3_last_insert_rowid(db);
    // An id can come again where another program deleted the newest entry: whatever was kept
    // beside that entry is not this one's.
    const auto drop = [&](sqlite3_stmt* stmt) {
        sqlite3_bind_int64(stmt, 1, id);
        return done(stmt);
    };
    if (!undoStatements_.empty() && !drop(undoStatements_[UndoDrop]))
        return false;
    if (!operatorStatements_.empty() && !drop(operatorStatements_[OperatorDrop]))
        return false;
    return putOperator(db, id, entry.operatorName.empty() ? operator_ : entry.operatorName);
}

// Names who wrote entry id: nothing is written while the id is the next of this console's run by the
// same operator; otherwise the runs are cut where they would hold ids not their own, and a new one
// is taken from id on. An entry without an operator is left in no run.
bool Journal::putOperator(sqlite3* db, std::int64_t id, const std::string& who) {
    if (runStatements_.empty())
        return true;
    const auto step = [&](int index, std::int64_t a, std::int64_t b) {
        sqlite3_stmt* stmt = runStatements_[static_cast<std::size_t>(index)];
        sqlite3_bind_int64(stmt, 1, a);
        sqlite3_bind_int64(stmt, 2, b);
        return done(stmt);
    };
    if (run_ && run_->db == db && !who.empty() && who == run_->who && id == run_->lastOwn + 1 &&
        id <= run_->last) {
        // Still as this console left it (not rolled back, not cut by another console).
        sqlite3_stmt* get = runStatements_[RunGet];
        sqlite3_bind_int64(get, 1, run_->first);
        const bool held = sqlite3_step(get) == SQLITE_ROW && sqlite3_column_int64(get, 0) == run_->last &&
                          columnText(get, 1) == who;
        sqlite3_reset(get);
        sqlite3_clear_bindings(get);
        if (held) {
            run_->lastOwn = id;
            return true;
        }
    }
    // Whatever came between this console's last entry and id was written by another program.
    if (run_ && run_->db == db && !step(RunSetLast, run_->first, std::min(run_->lastOwn, id - 1)))
        return false;
    run_.reset();
    if (!step(RunShrinkCovering, id, 0) || !step(RunDropFrom, id, 0))
        return false;
    if (who.empty())
        return true;
    const std::int64_t last = id > INT64_MAX - kOperatorRun ? INT64_MAX : id + kOperatorRun - 1;
    sqlite3_stmt* put = runStatements_[RunPut];
    sqlite3_bind_int64(put, 1, id);
    sqlite3_bind_int64(put, 2, last);
    bindText(put, 3, who);
    if (!done(put))
        return false;
    run_ = Run{db, id, last, id, who};
    return true;
}

// Gives the entries the ids 1, 2, ... in their order, when a row of another program has taken
// the largest id and no new one can be had; inside the write's transaction.
bool Journal::renumber(sqlite3* db) {
    gapFree_ = false;
    run_.reset();
    longKnown_ = false;
    longTexts_.clear();
    blocks_.clear();
    return exec(db,
                "CREATE TEMP TABLE journal_renumbered AS SELECT time, action, serial, device_id, changes, "
                "outcome FROM journal ORDER BY id") &&
           exec(db, "DELETE FROM journal") &&
           (!sequenced_ || exec(db, "DELETE FROM sqlite_sequence WHERE name = 'journal'")) &&
           exec(db, "INSERT INTO journal (time, action, serial, device_id, changes, outcome) SELECT time, "
                    "action, serial, device_id, changes, outcome FROM journal_renumbered ORDER BY rowid") &&
           exec(db, "DROP TABLE temp.journal_renumbered") &&
           (undoStatements_.empty() || exec(db, "DELETE FROM journal_undo")) && // their ids are gone
           (operatorStatements_.empty() || exec(db, "DELETE FROM journal_operator")) &&
           (runStatements_.empty() || exec(db, "DELETE FROM journal_operator_run"));
}

// Keeps the newest maxEntries_ entries, which are all that is read. Ids rise by one as this journal
// writes them, so the entries more than maxEntries_ below the newest go; a gap (a row another
// program wrote) makes the trim count instead, until the gap is gone. The oldest go a step of
// entries at a time: a delete rewrites the pages it touches and the free list, and one page written
// for many entries keeps what reaches the disk per entry small.
bool Journal::trim(sqlite3* db, std::int64_t newest) {
    const std::int64_t limit = newest - maxEntries_;
    sqlite3_stmt* below = statement(db, Below);
    sqlite3_bind_int64(below, 1, limit);
    const std::optional<std::int64_t> over = number(below);
    if (!over)
        return false;
    if (*over < trimStep_)
        return true;
    // The undo records of the entries dropped go with them.
    const auto trimUndo = [this] {
        return (undoStatements_.empty() || done(undoStatements_[UndoTrim])) &&
               (operatorStatements_.empty() || done(operatorStatements_[OperatorTrim])) &&
               (runStatements_.empty() || done(runStatements_[RunTrim]));
    };
    if (*over == trimStep_ && gapFree_) {
        sqlite3_stmt* trimBelow = statement(db, TrimBelow);
        sqlite3_bind_int64(trimBelow, 1, limit);
        return done(trimBelow) && trimUndo();
    }
    const std::optional<std::int64_t> count = number(statement(db, Count));
    if (!count)
        return false;
    if (*count >= maxEntries_ + trimStep_) {
        sqlite3_stmt* oldest = statement(db, TrimOldest);
        sqlite3_bind_int64(oldest, 1, *count - maxEntries_);
        if (!done(oldest))
            return false;
    }
    const std::optional<std::int64_t> span = number(statement(db, Span));
    gapFree_ = span && *span == 1;
    return span.has_value() && trimUndo();
}

std::int64_t Journal::add(const JournalEntry& entry, const UndoData* undo) {
    std::int64_t id = 0;
    const bool stored = write("add", [&](sqlite3* db) {
        // Looked at before the insert: a failed insert for want of an id would roll back the whole
        // transaction, a phone-book change that the entry belongs to included.
        const std::optional<std::int64_t> largest = number(statement(db, MaxId));
        if (!largest || (*largest == INT64_MAX && !renumber(db)))
            return false;
        if (!insert(db, entry, id))
            return false;
        noteEntry(entry, id, entry.operatorName.empty() ? operator_ : entry.operatorName);
        return (!undo || putUndo(id, *undo)) && trim(db, id);
    });
    return stored ? id : 0;
}

bool Journal::putUndo(std::int64_t id, const UndoData& undo) {
    if (undoStatements_.empty())
        return true; // the entry is kept all the same, as one that cannot be undone
    UndoData stored = undo;
    if (stampUndo_) {
        sqlite3_stmt* entry = undoStatements_[UndoEntry];
        sqlite3_bind_int64(entry, 1, id);
        if (sqlite3_step(entry) == SQLITE_ROW) {
            stored.serial = columnText(entry, 0);
            stored.action = sqlite3_column_int(entry, 1);
        }
        sqlite3_reset(entry);
        sqlite3_clear_bindings(entry);
        stampUndo_(id, stored);
    }
    sqlite3_stmt* put = undoStatements_[UndoPut];
    sqlite3_bind_int64(put, 1, id);
    sqlite3_bind_int(put, 2, static_cast<int>(stored.form));
    bindBlob(put, 3, stored.before);
    bindBlob(put, 4, stored.after);
    bindBlob(put, 5, stored.sealed);
    return done(put);
}

void Journal::setUndoStamp(std::function<void(std::int64_t, UndoData&)> stamp) {
    stampUndo_ = std::move(stamp);
}

bool Journal::setUndo(std::int64_t id, const UndoData& undo) {
    return write("undo", [&](sqlite3*) { return putUndo(id, undo); });
}

std::optional<UndoData> Journal::undo(std::int64_t id, bool* read) {
    if (read)
        *read = false;
    const PhoneBookDb::Lease lease = db_.lease();
    if (!lease)
        return std::nullopt;
    sqlite3* db = lease.db();
    if (!ready(db, lease.damaged(), lease.readOnly())) {
        if (read)
            *read = lease.readOnly() && columnsOf(db).empty();
        return std::nullopt;
    }
    if (read)
        *read = true;
    if (undoStatements_.empty())
        return std::nullopt;
    sqlite3_stmt* get = undoStatements_[UndoGet];
    sqlite3_bind_int64(get, 1, id);
    std::optional<UndoData> data;
    const int rc = sqlite3_step(get);
    if (rc == SQLITE_ROW)
        data = UndoData{static_cast<UndoForm>(sqlite3_column_int(get, 0)),
                        columnBlob(get, 1),
                        columnBlob(get, 2),
                        columnBlob(get, 3),
                        columnText(get, 4),
                        sqlite3_column_int(get, 5)};
    else if (rc != SQLITE_DONE && read)
        *read = false;
    sqlite3_reset(get);
    sqlite3_clear_bindings(get);
    return data;
}

bool Journal::setOutcome(std::int64_t id, const std::string& outcome) {
    return write("outcome", [&](sqlite3* db) {
        sqlite3_stmt* update = statement(db, SetOutcome);
        sqlite3_bind_int64(update, 1, id);
        bindText(update, 2, outcome);
        noteTexts(id, {}, outcome, false);
        return done(update);
    });
}

bool Journal::rewrite(std::int64_t id, int deviceId, const std::string& changes, const std::string& outcome) {
    return write("rewrite", [&](sqlite3* db) {
        sqlite3_stmt* update = statement(db, Rewrite);
        noteTexts(id, changes, outcome, false);
        sqlite3_bind_int64(update, 1, id);
        sqlite3_bind_int(update, 2, deviceId);
        bindText(update, 3, changes);
        bindText(update, 4, outcome);
        return done(update);
    });
}

namespace {

// The WHERE clause of a query, its values bound from ?3 (the text) and ?10 on (the actions).
// The oldest rows past the limit that the trim has left for its next step are not read.
std::string whereOf(const JournalQuery& query, const std::string& operatorColumn) {
    std::string where = "id >= ?2";
    if (query.text.empty())
        return where;
    where += " AND (";
    if (!query.actions.empty()) {
        where += "action IN (";
        for (std::size_t i = 0; i < query.actions.size(); ++i)
            where += (i ? ", ?" : "?") + std::to_string(10 + i);
        where += ") OR ";
    }
    // The operator as the window shows it.
    if (!operatorColumn.empty())
        where += "journal_holds(?3, " + operatorColumn + ", '', 0, '', '') OR ";
    // A long entry's changes and outcome are read only where its trigrams may hold the text.
    return where + "CASE WHEN journal_may_hold(id) THEN journal_holds(?3, time, serial, device_id, changes, "
                   "outcome) ELSE journal_holds(?3, time, serial, device_id, '', '') END)";
}

void bindQuery(sqlite3_stmt* stmt, const JournalQuery& query, std::int64_t floor) {
    sqlite3_bind_int64(stmt, 2, floor);
    if (query.text.empty())
        return;
    bindText(stmt, 3, query.text);
    for (std::size_t i = 0; i < query.actions.size(); ++i)
        sqlite3_bind_int(stmt, static_cast<int>(10 + i), query.actions[i]);
}

} // namespace

// The oldest entry that reads show: the rows past the limit that the trim has left for its next
// step are not. Counting every row costs a walk of the table, so the answer is kept until this
// connection or another program writes.
std::optional<std::int64_t> Journal::oldestShown(sqlite3* db) {
    const std::int64_t version = dataVersion(db);
    const std::int64_t changes = sqlite3_total_changes64(db);
    if (oldestShown_ && version == oldestVersion_.first && changes == oldestVersion_.second)
        return oldestShown_;
    const sql::Statement oldest = sql::prepare(
        db, "SELECT coalesce((SELECT id FROM journal ORDER BY id LIMIT 1 OFFSET max(0, (SELECT count(*) FROM "
            "journal) - ?1)), 0)");
    if (!oldest)
        return std::nullopt;
    sqlite3_bind_int64(oldest.get(), 1, maxEntries_);
    if (sqlite3_step(oldest.get()) != SQLITE_ROW)
        return std::nullopt;
    oldestShown_ = sqlite3_column_int64(oldest.get(), 0);
    oldestVersion_ = {version, changes};
    return oldestShown_;
}

// Changes when another program has written the file since this connection last looked.
std::int64_t Journal::dataVersion(sqlite3* db) {
    sqlite3_stmt* version = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &version, nullptr) == SQLITE_OK &&
        sqlite3_step(version) == SQLITE_ROW)
        n = sqlite3_column_int64(version, 0);
    sqlite3_finalize(version);
    return n;
}

// Reads every entry's texts once, to know the trigrams of each long entry and of each run of ids,
// unless they are known already.
bool Journal::knowLongTexts(sqlite3* db) {
    const std::int64_t version = dataVersion(db);
    if (longKnown_ && version == longVersion_)
        return true;
    longTexts_.clear();
    blocks_.clear();
    blocksOver_ = false;
    longKnown_ = false;
    const std::string select =
        "SELECT id, changes, outcome, time, action, serial, device_id, " +
        operatorOf("journal.id", !operatorStatements_.empty(), !runStatements_.empty()) + " FROM journal";
    const sql::Statement all = sql::prepare(db, select.c_str());
    if (!all)
        return false;
    sqlite3_stmt* stmt = all.get();
    const auto text = [&](int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                     : std::string_view();
    };
    int rc;
    longKnown_ = true; // for noteEntry below; undone unless every row is read
    building_ = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        JournalEntry entry;
        entry.time = text(3);
        entry.action = sqlite3_column_int(stmt, 4);
        entry.serial = text(5);
        entry.deviceId = sqlite3_column_int(stmt, 6);
        entry.changes = text(1);
        entry.outcome = text(2);
        noteEntry(entry, sqlite3_column_int64(stmt, 0), std::string(text(7)));
    }
    building_ = false;
    if (rc != SQLITE_DONE) {
        longTexts_.clear();
        blocks_.clear();
        longKnown_ = false;
        return false;
    }
    longVersion_ = version;
    return true;
}

// The summary of id's run, or none when there are far more runs than the entries kept need: made
// from the table, its rows have ids far apart (another program's), and searches read every row;
// grown by this connection's writes (runs the trim emptied are let go at a search), every summary
// is made again at the next search.
Journal::Block* Journal::blockOf(std::int64_t id) {
    if (blocksOver_)
        return nullptr;
    std::unique_ptr<Block>& block = blocks_[blockKey(id)];
    if (!block) {
        if (std::int64_t(blocks_.size()) > 2 * (maxEntries_ / kBlockIds) + 64) {
            blocks_.clear();
            if (building_) {
                blocksOver_ = true;
            } else {
                longTexts_.clear();
                longKnown_ = false;
            }
            return nullptr;
        }
        block = std::make_unique<Block>();
    }
    return block.get();
}

// A new entry's texts as a search finds them: its time, device, operator and action in its run's
// summary, its changes and outcome there too or, when long, in a summary of their own.
void Journal::noteEntry(const JournalEntry& entry, std::int64_t id, const std::string& who) {
    if (!longKnown_)
        return;
    if (Block* block = blockOf(id)) {
        block->actions |= actionBit(entry.action);
        addTrigrams(block->bits, entry.time);
        addTrigrams(block->bits, who);
        char device[96];
        addTrigrams(block->bits, deviceShown(entry.serial, entry.deviceId, device));
    }
    noteTexts(id, entry.changes, entry.outcome, true);
}

// What this connection writes into an entry: a new entry's texts replace what was known of its id
// (a rolled-back entry's id comes again); a changed one's are added to it, so that its texts before,
// should the change roll back, are still found. Short texts go into their run's summary, which
// only ever gains bits.
void Journal::noteTexts(std::int64_t id, const std::string& changes, const std::string& outcome,
                        bool replace) {
    if (!longKnown_)
        return;
    auto known = longTexts_.find(id);
    if (replace) {
        if (known != longTexts_.end())
            longTexts_.erase(known);
        // The entries the trim has taken go a step of entries at a time.
        if (id % trimStep_ == 0)
            std::erase_if(longTexts_,
                          [&](const auto& entry) { return entry.first < id - maxEntries_ - trimStep_; });
        if (changes.size() + outcome.size() > kLongText) {
            known = longTexts_.emplace(id, std::make_unique<Trigrams>()).first;
            known->second->fill(0);
        }
    }
    if (known == longTexts_.end()) {
        if (Block* block = blockOf(id)) {
            addTrigrams(block->bits, changes);
            addTrigrams(block->bits, outcome);
        }
        return;
    }
    addTrigrams(*known->second, changes);
    addTrigrams(*known->second, outcome);
}

// journal_may_hold(id): whether the searched text may be in the entry's changes and outcome.
int Journal::mayHold(void* journal, std::int64_t id) {
    const Journal& self = *static_cast<const Journal*>(journal);
    if (self.searched_.empty())
        return 1;
    const auto known = self.longTexts_.find(id);
    if (known == self.longTexts_.end())
        return 1;
    return holdsAll(*known->second, self.searched_) ? 1 : 0;
}

// Readies the search of query's text: the trigrams it needs, those of the long entries, and the runs
// of ids whose rows may match it (a run's actions, its short texts, or a long entry's texts).
void Journal::search(sqlite3* db, const JournalQuery& query, std::int64_t oldest) {
    searched_.clear();
    ranges_.clear();
    pruned_ = false;
    if (query.text.size() < 3 || !knowLongTexts(db))
        return;
    eachTrigram(query.text, [&](std::uint32_t slot) { searched_.push_back(slot); });
    if (blocksOver_)
        return;
    // Rows below the oldest shown are never read: their runs can go.
    std::erase_if(blocks_, [&](const auto& run) { return run.first < blockKey(oldest); });
    std::uint64_t actions = 0;
    for (const int action : query.actions)
        actions |= actionBit(action);
    std::vector<std::int64_t> keys;
    for (const auto& [key, block] : blocks_)
        if ((block->actions & actions) != 0 || holdsAll(block->bits, searched_))
            keys.push_back(key);
    for (const auto& [id, trigrams] : longTexts_)
        if (holdsAll(*trigrams, searched_))
            keys.push_back(blockKey(id));
    std::sort(keys.begin(), keys.end(), std::greater<>());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::int64_t key : keys) {
        const std::int64_t first = key * kBlockIds;
        if (!ranges_.empty() && ranges_.back().first == first + kBlockIds)
            ranges_.back().first = first;
        else
            ranges_.emplace_back(first, first + (kBlockIds - 1));
    }
    pruned_ = true;
}

bool Journal::readPage(const JournalQuery& query, const std::function<bool(const JournalEntry&)>& visit) {
    std::vector<JournalEntry> entries;
    {
        // Rows are copied out first: the visitor runs without the book's lock held.
        const PhoneBookDb::Lease lease = db_.lease();
        if (!lease)
            return false;
        sqlite3* db = lease.db();
        if (!ready(db, lease.damaged(), lease.readOnly()))
            return lease.readOnly() && columnsOf(db).empty();
        const std::optional<std::int64_t> oldest = oldestShown(db);
        if (!oldest)
            return false;
        search(db, query, *oldest);
        std::string text = "SELECT id, time, action, serial, device_id, ";
        text += query.changesCut > 0 ? "substr(changes, 1, ?4)" : "changes";
        text += ", outcome";
        // Who wrote it, where this journal keeps that: "" for an entry of an older console.
        const std::string who = operatorColumn();
        const bool withOperator = !who.empty();
        if (withOperator)
            text += ", " + who;
        text += " FROM journal WHERE " + whereOf(query, who);
        if (query.beforeId > 0)
            text += " AND id < ?1";
        if (pruned_)
            text += " AND id BETWEEN ?6 AND ?7";
        text += " ORDER BY id DESC";
        if (query.limit > 0)
            text += " LIMIT ?5";
        const sql::Statement select = sql::prepare(db, text.c_str());
        if (!select)
            return false;
        sqlite3_stmt* stmt = select.get();
        bindQuery(stmt, query, *oldest);
        sqlite3_bind_int64(stmt, 1, query.beforeId);
        if (query.changesCut > 0)
            sqlite3_bind_int(stmt, 4, query.changesCut);
        if (query.limit > 0)
            entries.reserve(static_cast<std::size_t>(query.limit));
        // The runs of ids that may match, newest first, each read until the page is full.
        const auto span = searchedRanges(query.beforeId);
        for (const auto& [first, last] : span) {
            const int left = query.limit > 0 ? query.limit - static_cast<int>(entries.size()) : 0;
            if (query.limit > 0 && left <= 0)
                break;
            sqlite3_reset(stmt);
            sqlite3_bind_int(stmt, 5, left);
            sqlite3_bind_int64(stmt, 6, first);
            sqlite3_bind_int64(stmt, 7, last);
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                entries.push_back({sqlite3_column_int64(stmt, 0), columnText(stmt, 1),
                                   sqlite3_column_int(stmt, 2), columnText(stmt, 3),
                                   sqlite3_column_int(stmt, 4), columnText(stmt, 5), columnText(stmt, 6),
                                   withOperator ? columnText(stmt, 7) : std::string()});
            if (rc != SQLITE_DONE)
                return false;
        }
    }
    for (const JournalEntry& entry : entries)
        if (!visit(entry))
            break;
    return true;
}

std::optional<std::int64_t> Journal::count(const JournalQuery& query) {
    const PhoneBookDb::Lease lease = db_.lease();
    if (!lease)
        return std::nullopt;
    sqlite3* db = lease.db();
    if (!ready(db, lease.damaged(), lease.readOnly())) {
        if (lease.readOnly() && columnsOf(db).empty())
            return 0;
        return std::nullopt;
    }
    const std::optional<std::int64_t> oldest = oldestShown(db);
    if (!oldest)
        return std::nullopt;
    search(db, query, *oldest);
    std::string text = "SELECT count(*) FROM journal WHERE " + whereOf(query, operatorColumn());
    if (pruned_)
        text += " AND id BETWEEN ?6 AND ?7";
    const sql::Statement select = sql::prepare(db, text.c_str());
    if (!select)
        return std::nullopt;
    bindQuery(select.get(), query, *oldest);
    std::int64_t n = 0;
    for (const auto& [first, last] : searchedRanges(0)) {
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 6, first);
        sqlite3_bind_int64(select.get(), 7, last);
        if (sqlite3_step(select.get()) != SQLITE_ROW)
            return std::nullopt;
        n += sqlite3_column_int64(select.get(), 0);
    }
    return n;
}

// The id ranges [first, last] the search readied must read, newest first, below beforeId (0: all):
// one that is every id where it read all rows.
std::vector<std::pair<std::int64_t, std::int64_t>> Journal::searchedRanges(std::int64_t beforeId) const {
    if (!pruned_)
        return {{INT64_MIN, INT64_MAX}};
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& range : ranges_)
        if (beforeId <= 0 || range.first < beforeId)
            ranges.push_back(range);
    return ranges;
}

// The operator of the row of journal being read, as SQL; empty where this journal keeps none.
std::string Journal::operatorColumn() const {
    if (operatorStatements_.empty() && runStatements_.empty())
        return {};
    return operatorOf("journal.id", !operatorStatements_.empty(), !runStatements_.empty());
}

bool Journal::read(const std::function<bool(const JournalEntry&)>& visit) {
    return readPage(JournalQuery{}, visit);
}

} // namespace qelvo::svc
