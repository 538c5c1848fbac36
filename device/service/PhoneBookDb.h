#pragma once

// The phone book: one SQLite row per terminal ID, names kept as the device's 8-bit bytes.

#include "TextCut.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qelvo::svc {

/** Names are read into 20-byte buffers: at most 19 bytes of text and the NUL. */
inline constexpr std::size_t kPhoneBookNameMaxBytes = 19;

class PhoneBookDb {
public:
    PhoneBookDb(std::string path, CharsetKind charset);
    ~PhoneBookDb();
    PhoneBookDb(const PhoneBookDb&) = delete;
    PhoneBookDb& operator=(const PhoneBookDb&) = delete;

    /** Opens (creating on first use) the database; 0 when usable, non-zero when it is not. */
    int status();
    const std::string& path() const { return path_; }
    /** Why the database is unusable, for diagnostics; empty while it is usable. */
    std::string problem();

    // 0 on success, non-zero on failure (unusable database, null pointer).
    int insert(int id, const char* name);
    int remove(int id);
    int removeAll();
    /** The entry with the lowest ID: 0 when one was returned, non-zero when the book is empty. */
    int first(int* id, char* name);
    /** The entry after the last one returned, as the book stands now; non-zero after the last. */
    int next(int* id, char* name);

private:
    bool ensureOpen();
    void markBroken(const std::string& why);
    void close();
    int stepRow(sqlite3_stmt* stmt, int* id, char* name);
    int exec(sqlite3_stmt* stmt);

    std::mutex mutex_;
    std::string path_;
    CharsetKind charset_;
    bool tried_ = false;
    std::string problem_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* removeAll_ = nullptr;
    sqlite3_stmt* first_ = nullptr;
    sqlite3_stmt* next_ = nullptr;
    std::optional<std::int64_t> cursor_; // ID of the entry returned last
};

} // namespace qelvo::svc
