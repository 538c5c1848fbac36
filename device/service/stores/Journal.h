#pragma once

// The journal of the console's writes: one row per action in a table of its own in the phone-book
// database, the oldest dropped beyond a fixed number.

#include "device/service/stores/UndoRecord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qelvo::svc {

class PhoneBookDb;

/** The journal keeps this many entries; each new one beyond drops the oldest. */
inline constexpr std::int64_t kJournalMaxEntries = 100000;
/** The oldest entries go in steps of the limit over this (250 at 100,000), each step at once. */
inline constexpr std::int64_t kJournalTrimSteps = 400;
/**
 * A write that finds the file held by another program tries this often, each try waiting the
 * book's short busy timeout, as the console's phone-book actions do.
 */
inline constexpr int kJournalWriteTries = 10;

struct JournalEntry {
    std::int64_t id = 0;        ///< set by the journal, rising
    std::string time;           ///< local time, "YYYY-MM-DD HH:MM:SS"
    int action = 0;             ///< a KV_JOURNAL_* value
    std::string serial;         ///< the device's serial; empty for phone-book actions
    int deviceId = 0;           ///< the terminal's or the entry's ID; 0 for none
    std::string changes;        ///< one "name: before -> after" a line, UTF-8
    std::string outcome;        ///< empty until known, UTF-8
    std::string operatorName{}; ///< who wrote it (OS user, @host over ssh); empty: not known (an older entry)
};

/** Why the journal records nothing, for the console to tell once. */
/** Which entries readPage visits. */
struct JournalQuery {
    std::int64_t beforeId = 0; ///< only entries older than this one; 0: from the newest
    int limit = 0;             ///< at most this many; 0: no limit
    /**
     * UTF-8; empty: every entry. Otherwise the entries whose time, device ("serial / ID n"), changes
     * (their lines joined by "; ") or outcome contain it, ASCII letters in either case.
     */
    std::string text;
    std::vector<int> actions; ///< and the entries of these actions, whatever their texts
    int changesCut = 0;       ///< > 0: the changes cut to at most this many characters
};

struct JournalProblem {
    enum class Kind { Unwritable = 1, ForeignTable = 2, FileDamaged = 3, UndoKey = 4 };
    Kind kind = Kind::Unwritable;
    std::string detail; ///< the database's own words
};

class Journal {
public:
    /**
     * Shares db's connection: an entry written while a phone-book group is open is part of that
     * group's transaction, stored with its change or not at all.
     */
    explicit Journal(PhoneBookDb& db, std::int64_t maxEntries = kJournalMaxEntries);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    /**
     * Stores entry (its id is ignored), with what undoing it needs when undo is given, in one
     * transaction; the new id, or 0 when the write failed.
     */
    std::int64_t add(const JournalEntry& entry, const UndoData* undo = nullptr);
    /** Replaces what undoing entry id needs; false when the write failed. */
    bool setUndo(std::int64_t id, const UndoData& undo);
    /**
     * What undoing entry id needs: nullopt when nothing was kept for it (an older journal); false
     * in *read when the journal could not be read.
     */
    std::optional<UndoData> undo(std::int64_t id, bool* read = nullptr);
    /** Sets the outcome of entry id while it has none; false when the write failed. */
    bool setOutcome(std::int64_t id, const std::string& outcome);
    /** Replaces the device ID, the changes and the outcome of entry id; false when the write failed. */
    bool rewrite(std::int64_t id, int deviceId, const std::string& changes, const std::string& outcome);
    /** Every entry, newest first; false (and nothing visited) when the journal cannot be read. */
    bool read(const std::function<bool(const JournalEntry&)>& visit);
    /**
     * The entries query lets through, newest first, of the newest up to the limit; false (and
     * nothing visited) when the journal cannot be read.
     */
    bool readPage(const JournalQuery& query, const std::function<bool(const JournalEntry&)>& visit);
    /** How many entries of the newest up to the limit query lets through (its id and limit aside). */
    std::optional<std::int64_t> count(const JournalQuery& query);

    /**
     * Called on every undo record as it is stored, with its entry's id, and the entry's serial and
     * action put into it: the library stamps the record there (tagUndo). Set before the first write.
     */
    void setUndoStamp(std::function<void(std::int64_t id, UndoData& undo)> stamp);
    /** Who the entries written from now on are by, unless an entry names its own. */
    void setOperator(std::string name) { operator_ = std::move(name); }

    /** Called once with the reason of the first failure; by default a line on stderr. */
    void setFailureReporter(std::function<void(const std::string&)> reporter);
    /** The first problem the journal met, handed out once, for the console to tell the operator. */
    std::optional<JournalProblem> takeProblem();

private:
    enum class State { Unknown, Ready, Off };
    // What a run of ids holds, for a search to pass it by (blocks_ below).
    struct Block {
        std::array<std::uint64_t, 256> bits{};
        std::uint64_t actions = 0;
    };
    bool ready(sqlite3* db, bool damaged, bool readOnly);
    bool write(const char* what, const std::function<bool(sqlite3*)>& work);
    bool insert(sqlite3* db, const JournalEntry& entry, std::int64_t& id);
    bool putUndo(std::int64_t id, const UndoData& undo);
    bool putOperator(sqlite3* db, std::int64_t id, const std::string& who);
    std::string operatorColumn() const;
    bool renumber(sqlite3* db);
    bool trim(sqlite3* db, std::int64_t newest);
    sqlite3_stmt* statement(sqlite3* db, int index);
    std::optional<std::int64_t> oldestShown(sqlite3* db);
    std::int64_t dataVersion(sqlite3* db);
    bool knowLongTexts(sqlite3* db);
    void noteTexts(std::int64_t id, const std::string& changes, const std::string& outcome, bool replace);
    void noteEntry(const JournalEntry& entry, std::int64_t id, const std::string& who);
    Block* blockOf(std::int64_t id);
    static int mayHold(void* journal, std::int64_t id);
    void search(sqlite3* db, const JournalQuery& query, std::int64_t oldest);
    std::vector<std::pair<std::int64_t, std::int64_t>> searchedRanges(std::int64_t beforeId) const;
    void forgetConnection(); // the book's lock is held
    void failed(JournalProblem::Kind kind, const std::string& why);

    PhoneBookDb& db_;
    std::int64_t maxEntries_;
    std::int64_t trimStep_;
    // Guarded by the book's lock: they belong to its connection.
    State state_ = State::Unknown;
    bool sequenced_ = false; // the table is an older file's, its ids from sqlite_sequence
    bool gapFree_ = false;   // ids were found without gaps: the newest minus the limit is the trim
    std::optional<std::int64_t> oldestShown_; // with the data version and changes it was found at
    std::pair<std::int64_t, std::int64_t> oldestVersion_{-1, -1};
    bool madeInTransaction_ = false; // the tables were made inside a transaction not yet seen stored
    // The trigrams each long entry's changes and outcome hold (a bit a hashed trigram): a search
    // reads those texts, which lie in overflow pages, only where every trigram of its text may be.
    // Kept while no other program writes (the data version); this connection's writes update it.
    using Trigrams = std::array<std::uint64_t, 512>;
    std::unordered_map<std::int64_t, std::unique_ptr<Trigrams>> longTexts_; // looked up for every row
    // The same of every run of kBlockIds ids (their time, device, operator, short changes and
    // outcome, and the actions they hold), so that a search reads only the runs whose rows may
    // match instead of every row of the table. Kept and updated together with longTexts_.
    std::unordered_map<std::int64_t, std::unique_ptr<Block>> blocks_; // by id / kBlockIds
    bool blocksOver_ = false; // too many runs to keep: searches read every row
    bool building_ = false;
    bool longKnown_ = false;
    std::int64_t longVersion_ = -1;
    std::vector<std::uint32_t> searched_; // the trigrams of the text being searched; empty: any
    // The id ranges [first, last) a search must read, newest first; empty with pruned_ false: all.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;
    bool pruned_ = false;
    std::vector<sqlite3_stmt*> statements_;
    // The undo records' statements; empty where the table is missing and cannot be made (read-only).
    std::vector<sqlite3_stmt*> undoStatements_;
    std::vector<sqlite3_stmt*> operatorStatements_; // an older console's row per entry: read, trimmed
    std::vector<sqlite3_stmt*> runStatements_;
    // The run of ids this connection took ahead for its operator, and its newest entry in it.
    struct Run {
        sqlite3* db = nullptr;
        std::int64_t first = 0, last = 0, lastOwn = 0;
        std::string who;
    };
    std::optional<Run> run_;
    std::string operator_;

    std::mutex reportMutex_;
    bool reported_ = false;
    bool problemTaken_ = false;
    std::optional<JournalProblem> problem_;
    std::function<void(const std::string&)> reporter_;
    std::function<void(std::int64_t, UndoData&)> stampUndo_;
};

} // namespace qelvo::svc
