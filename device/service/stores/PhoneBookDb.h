#pragma once

// The phone book: one SQLite row per terminal ID, names kept as the device's 8-bit bytes.

#include "device/api/InstallationRanges.h"
#include "device/text/TextCut.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qelvo::svc {

/** The IDs an entry may have: the desktop units', as the phone-book page takes them. */
inline constexpr int kPhoneBookIdMin = ranges::DesktopIdMin;
inline constexpr int kPhoneBookIdMax = ranges::DesktopIdMax;

/** Names are read into 20-byte buffers: at most 19 bytes of text and the NUL. */
inline constexpr std::size_t kPhoneBookNameMaxBytes = 19;

/**
 * How long one call waits for another writer of the file before it answers busy: short, because
 * the console calls from its GUI thread and retries a busy book itself.
 */
inline constexpr int kPhoneBookBusyTimeoutMs = 200;
/** The file's page size: every commit writes its changed pages whole (PhoneBookDb::useSmallPages). */
inline constexpr int kPhoneBookPageBytes = 512;

// Results besides 0 (done) and 1 (failed); they match the DB_PHONE_BOOK_* codes of KvService.h.
inline constexpr int kPhoneBookBusy = 2;
inline constexpr int kPhoneBookReadOnly = 3;
/** The file is damaged outside the book: the book is read, changes wait for the file to be rebuilt. */
inline constexpr int kPhoneBookDamaged = 4;

/** What the book holds for one ID: read says whether it could be read at all. */
struct StoredName {
    bool read = false;
    std::optional<std::string> name; // the device bytes, cut to 19; none: no entry
};

class PhoneBookDb {
public:
    PhoneBookDb(std::string path, CharsetKind charset);
    ~PhoneBookDb();
    PhoneBookDb(const PhoneBookDb&) = delete;
    PhoneBookDb& operator=(const PhoneBookDb&) = delete;

    /**
     * Opens (creating on first use) the database: 0 when usable, kPhoneBookReadOnly when it can be
     * read but not changed, kPhoneBookDamaged when the book can be read from a file damaged
     * elsewhere (rebuild() mends it), 1 when it is unusable.
     */
    int status();
    const std::string& path() const { return path_; }
    /** Makes the book unusable for why before it is ever opened. */
    void refuseOpening(const std::string& why);
    /** Why the database is unusable or read-only, for diagnostics; empty while it is usable. */
    std::string problem();
    /** Why the last failed call failed (SQLite's reason); empty after a call that succeeded. */
    std::string lastError();

    /**
     * Starts a group of changes that is stored whole or not at all. Groups nest; only the
     * outermost one is a transaction. A group belongs to the connection: every call made between
     * begin and end, from whichever thread, is part of it. 0 when started, kPhoneBookBusy when another writer
     * holds the file (try again), kPhoneBookReadOnly or 1 when no change can be made.
     */
    int beginUpdate();
    /**
     * Ends a group: the outermost end stores every change of the group when all of them
     * succeeded and none of them otherwise. 0 when stored (or when an inner group ended).
     */
    int endUpdate();

    // 0 on success, non-zero on failure (unusable or read-only database, busy, null pointer, an
    // insert's ID outside kPhoneBookIdMin..kPhoneBookIdMax).
    int insert(int id, const char* name);
    int remove(int id);
    int removeAll();
    /** The entry with the lowest ID: 0 when one was returned, non-zero when the book is empty. */
    int first(int* id, char* name);
    /** The entry after the last one returned, as the book stands now; non-zero after the last. */
    int next(int* id, char* name);

    // Reads for the journal's account of a change: each says when the book could not be read.
    StoredName nameOf(int id);
    std::optional<std::vector<std::pair<int, std::string>>> entries();
    std::optional<int> count();

    /**
     * Copies every row that can still be read into a new file that takes this one's place; the
     * damaged file is kept beside it under keptPath (its -wal with it). 0 when done; otherwise why in
     * lastError().
     */
    int rebuild(std::string* keptPath);

    /** Whether the last open read the whole file to check it (not: it was left as it was closed). */
    bool checkedAtOpen() const { return checkedAtOpen_; }

private:
    friend class Journal;
    friend class Roster;
    friend class PlanStore;
    friend class SnapshotStore;
    /**
     * The open connection with the book's lock held: the journal, the roster and the plans share the
     * file and its groups.
     */
    class Lease {
    public:
        sqlite3* db() const { return db_; }
        explicit operator bool() const { return db_ != nullptr; }
        /** The file is damaged: only the book was found sound, so nothing else is touched. */
        bool damaged() const { return damaged_; }
        bool readOnly() const { return readOnly_; }

    private:
        friend class PhoneBookDb;
        Lease(std::unique_lock<std::mutex> lock, sqlite3* db, bool damaged, bool readOnly)
            : lock_(std::move(lock)), db_(db), damaged_(damaged), readOnly_(readOnly) {}
        std::unique_lock<std::mutex> lock_;
        sqlite3* db_;
        bool damaged_;
        bool readOnly_;
    };
    Lease lease();
    /**
     * beforeClose runs before the connection closes, with the lock held: the journal finalizes its
     * statements there. meanwhile runs under the same lock, without opening the database.
     */
    void setBeforeClose(std::function<void()> beforeClose, const std::function<void()>& meanwhile = {});

    bool ensureOpen();
    void markBroken(const std::string& why);
    void close();
    int stepRow(sqlite3_stmt* stmt, int* id, char* name);
    int exec(sqlite3_stmt* stmt);
    bool openConnection(bool immutable);
    int quickCheck(std::string& why);
    bool leftAsClosed() const;
    void useSmallPages(bool copyFile);
    void markClosed() const;
    int startCall();
    int fail(int rc);
    bool runSql(const char* sql);

    std::mutex mutex_;
    std::string path_;
    CharsetKind charset_;
    bool tried_ = false;
    std::string problem_;
    std::string error_;
    bool readOnly_ = false;
    bool damaged_ = false;
    bool sound_ = false; // checked or left as closed, writable: its close may say so
    bool checkedAtOpen_ = false;
    std::function<void()> beforeClose_;
    int depth_ = 0;            // nesting of the open group; 0 outside one
    bool groupFailed_ = false; // a call of the open group failed: its end rolls back
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* removeAll_ = nullptr;
    sqlite3_stmt* first_ = nullptr;
    sqlite3_stmt* next_ = nullptr;
    sqlite3_stmt* nameOf_ = nullptr;
    sqlite3_stmt* entries_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    std::optional<std::int64_t> cursor_; // ID of the entry returned last
};

} // namespace qelvo::svc
