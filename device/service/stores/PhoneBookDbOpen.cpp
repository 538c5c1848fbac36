#include "device/service/stores/PhoneBookDb.h"

#include "device/text/RegularFile.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qelvo::svc {

namespace {

// Creates the missing directories of path's parent, each owner-only; existing ones stay as they are.
bool makeParents(const std::string& path, std::string& why) {
    std::vector<std::string> missing;
    std::string dir = path.substr(0, path.find_last_of('/'));
    while (!dir.empty()) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                why = dir + " is not a directory";
                return false;
            }
            break;
        }
        missing.push_back(dir);
        const auto slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + *it + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Why this user may not change the book at path, in the system's words; empty when it may.
std::string whyNotWritable(const std::string& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return std::strerror(errno);
    // SQLite keeps its journal beside the file, so the folder must take new files too.
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "the folder " + dir + ": " + std::strerror(errno);
    return {};
}

// path as the path of a file: URI, every byte outside the unreserved set percent-encoded.
std::string uriPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Why SQLite would not take name as the name of a file; empty when it would.
std::string notAFileName(const std::string& name) {
    if (name == ":memory:")
        return "\":memory:\" is a database in memory, not a file: the phone book would be lost at exit";
    // SQLite takes names starting with "file:" as URIs when its build turns URIs on.
    if (name.rfind("file:", 0) == 0 && sqlite3_compileoption_used("USE_URI"))
        return "\"" + name + "\" is a URI, not a file name (write ./" + name + " for a file of that name)";
    return {};
}

// What a file's status says about its content: any write, truncation, copy over it, or a change
// of its times leaves another ctime or inode (the ctime cannot be set back).
std::string fileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return "qelvo-closed 1 " + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' +
           std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_ctim.tv_sec) + '.' +
           std::to_string(st.st_ctim.tv_nsec) + '\n';
}

std::string closedMarker(const std::string& path) {
    return path + "-closed";
}

bool fatal(int rc) {
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Whether the phone-book table and the schema that names it read soundly, whatever else is damaged.
bool bookAloneSound(sqlite3* db) {
    sqlite3_stmt* check = nullptr;
    bool sound = false;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(phonebook)", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sound = verdict && std::strcmp(verdict, "ok") == 0;
    }
    sqlite3_finalize(check);
    return sound;
}
} // namespace

// Whether the file is as this program left it at a clean close, after which it was sound: then its
// damage check need not read every page again. A stop without a close leaves a write-ahead log (or
// a checkpointed file of another ctime) and no marker of it, so the next open checks the whole file.
bool PhoneBookDb::leftAsClosed() const {
    const std::string stamp = fileStamp(path_);
    struct stat wal {};
    if (stamp.empty() || (::stat((path_ + "-wal").c_str(), &wal) == 0 && wal.st_size > 0))
        return false;
    const int fd = ::open(closedMarker(path_).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    return n > 0 && std::string(text, static_cast<std::size_t>(n)) == stamp;
}

// Notes the closed file's status beside it, owner-only, in place at once (a rename) or not at all.
void PhoneBookDb::markClosed() const {
    const std::string stamp = fileStamp(path_);
    const std::string marker = closedMarker(path_);
    const std::string fresh = marker + ".new";
    ::unlink(fresh.c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written =
        !stamp.empty() && ::write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), marker.c_str()) != 0)
        ::unlink(fresh.c_str());
}

PhoneBookDb::PhoneBookDb(std::string path, CharsetKind charset) : path_(std::move(path)), charset_(charset) {}

PhoneBookDb::~PhoneBookDb() {
    close();
}

void PhoneBookDb::close() {
    if (beforeClose_)
        beforeClose_();
    for (sqlite3_stmt** s :
         {&insert_, &remove_, &removeAll_, &first_, &next_, &nameOf_, &entries_, &count_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    // The last connection's close checkpoints the log into the file and removes it.
    if (db_ && sqlite3_close(db_) == SQLITE_OK && sound_)
        markClosed();
    db_ = nullptr;
    sound_ = false;
}

void PhoneBookDb::markBroken(const std::string& why) {
    problem_ = why.empty() ? "unusable" : why;
    sound_ = false;
    close();
}

void PhoneBookDb::refuseOpening(const std::string& why) {
    std::lock_guard lock(mutex_);
    tried_ = true;
    markBroken(why);
}

bool PhoneBookDb::ensureOpen() {
    if (tried_)
        return db_ != nullptr;
    tried_ = true;
    if (path_.empty()) {
        markBroken("no database path (neither KVSERVICE_DB, XDG_DATA_HOME nor HOME is set)");
        return false;
    }
    // SQLite gives these names meanings of their own (a book in memory, a temporary file, a URI
    // with options): the book would vanish at exit, so only a file's name is taken.
    if (const std::string why = notAFileName(path_); !why.empty()) {
        markBroken(why);
        return false;
    }
    std::string why;
    if (path_.find('/') != std::string::npos && !makeParents(path_, why)) {
        markBroken(why);
        return false;
    }
    // Create the file ourselves so it is owner-only from the start; SQLite gives its -wal and
    // -shm files the database file's permissions.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST) {
        markBroken("cannot create " + path_ + ": " + std::strerror(errno));
        return false;
    }

    // A FIFO or a device would block SQLite's open or hand it endless bytes; a file we may not even
    // read shows nothing. Either is refused with the reason.
    if (const files::RegularFile probe(path_); !probe.ok()) {
        markBroken(path_ + ": " + files::describe(probe.failure()));
        return false;
    }
    // A book this user may only read is opened read-only: it is listed and downloaded, and every
    // change is refused with the reason, instead of the whole book being hidden.
    std::string readOnlyWhy = whyNotWritable(path_);
    readOnly_ = !readOnlyWhy.empty();
    if (!openConnection(false)) {
        markBroken(db_ ? sqlite3_errmsg(db_) : "cannot open " + path_);
        return false;
    }
    if (!readOnly_ && sqlite3_db_readonly(db_, "main") == 1) {
        readOnly_ = true;
        readOnlyWhy = "the database refuses to be written";
    }

    // quick_check reads every page, so a damaged file is refused here rather than half-used. A file
    // left as it was at a clean close, sound then, is not read again.
    std::string checkWhy;
    const bool unchanged = !readOnly_ && leftAsClosed();
    if (!unchanged)
        ::unlink(closedMarker(path_).c_str());
    checkedAtOpen_ = !unchanged;
    int rc = unchanged ? SQLITE_OK : quickCheck(checkWhy);
    if (readOnly_ && (rc == SQLITE_READONLY || rc == SQLITE_CANTOPEN)) {
        // A WAL file in a folder we may not write: SQLite cannot make its shared-memory file, so the
        // file is read as it stands, without locks (no one who shares this folder can write it).
        close();
        if (!openConnection(true)) {
            markBroken(db_ ? sqlite3_errmsg(db_) : "cannot open " + path_);
            return false;
        }
        rc = quickCheck(checkWhy);
    }
    if (fatal(rc) && bookAloneSound(db_)) {
        // Damage elsewhere in the file (the journal's pages) must not hide a book that reads well:
        // it is listed and downloaded, and changes wait until the file is rebuilt.
        damaged_ = true;
        problem_ = path_ + " is damaged outside the phone book: " + checkWhy;
    } else if (rc != SQLITE_OK) {
        markBroken(fatal(rc) ? path_ + " is not a usable phone-book database: " + checkWhy : checkWhy);
        return false;
    }

    if (!readOnly_ && !damaged_)
        useSmallPages(false);
    if (!readOnly_ && !damaged_ &&
        sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS phonebook (id INTEGER PRIMARY KEY, name BLOB NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        markBroken(sqlite3_errmsg(db_));
        return false;
    }
    const struct {
        sqlite3_stmt** stmt;
        const char* sql;
    } statements[] = {
        {&insert_, "INSERT OR REPLACE INTO phonebook (id, name) VALUES (?1, ?2)"},
        {&remove_, "DELETE FROM phonebook WHERE id = ?1"},
        {&removeAll_, "DELETE FROM phonebook"},
        {&first_, "SELECT id, name FROM phonebook ORDER BY id LIMIT 1"},
        {&next_, "SELECT id, name FROM phonebook WHERE id > ?1 ORDER BY id LIMIT 1"},
        {&nameOf_, "SELECT name FROM phonebook WHERE id = ?1"},
        {&entries_, "SELECT id, name FROM phonebook ORDER BY id"},
        {&count_, "SELECT count(*) FROM phonebook"},
    };
    for (const auto& s : statements) {
        if (sqlite3_prepare_v2(db_, s.sql, -1, s.stmt, nullptr) != SQLITE_OK) {
            // A table of another shape under our name: refuse it rather than guess.
            markBroken(sqlite3_errmsg(db_));
            return false;
        }
    }
    if (damaged_)
        return true;
    if (readOnly_) {
        problem_ = path_ + " is read-only: " + readOnlyWhy;
        return true;
    }
    // Only a file that proved to be our phone book is switched to WAL, or copied into small pages:
    // that rewrites it.
    useSmallPages(true);
    if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        markBroken(sqlite3_errmsg(db_));
        return false;
    }
    // What reaches the disk per journal entry: a page the journal's trim frees goes onto the free
    // list without first being written over with zeros (the rows deleted from pages that are written
    // anyway are still cleared), and the log is copied into the file every 4,000 pages rather than
    // 1,000, so that a page that several entries change in between is copied once. Neither changes
    // what a transaction holds or what a crash leaves.
    sqlite3_exec(db_, "PRAGMA secure_delete=FAST; PRAGMA wal_autocheckpoint=4000", nullptr, nullptr, nullptr);
    sound_ = true;
    return true;
}

namespace {
std::optional<std::int64_t> pragmaNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::int64_t> n;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}
} // namespace

// Every commit writes each page it changed whole into the log, and a journal entry changes a few:
// the smaller the page, the less reaches the disk per entry. A new file takes small pages from the
// start; a file made with larger ones is copied into them once (VACUUM, all or nothing; with
// copyFile only) when no other program has it open. Nothing is lost when that cannot be done: the
// file stays as it is.
void PhoneBookDb::useSmallPages(bool copyFile) {
    const std::optional<std::int64_t> pageSize = pragmaNumber(db_, "PRAGMA page_size");
    if (!pageSize || *pageSize == kPhoneBookPageBytes)
        return;
    const std::string setSize = "PRAGMA page_size=" + std::to_string(kPhoneBookPageBytes);
    if (pragmaNumber(db_, "PRAGMA page_count").value_or(1) == 0) {
        sqlite3_exec(db_, setSize.c_str(), nullptr, nullptr, nullptr);
        return;
    }
    if (!copyFile)
        return;
    // A file in WAL mode keeps its page size; only a file this connection alone holds leaves it.
    sqlite3_stmt* mode = nullptr;
    bool alone = false;
    if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode=DELETE", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
        alone = text && std::strcmp(text, "delete") == 0;
    }
    sqlite3_finalize(mode);
    if (alone && sqlite3_exec(db_, setSize.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
}

bool PhoneBookDb::openConnection(bool immutable) {
    int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    std::string name = path_;
    if (immutable) {
        flags |= SQLITE_OPEN_URI;
        name = "file:" + uriPath(path_) + "?immutable=1";
    }
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db_, kPhoneBookBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 0);
    return true;
}

// SQLITE_OK when the file is a sound database; otherwise the result, and why in why.
int PhoneBookDb::quickCheck(std::string& why) {
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            why = verdict ? verdict : "";
            rc = why == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
        }
    }
    if (rc != SQLITE_OK && rc != SQLITE_CORRUPT)
        why = sqlite3_errmsg(db_);
    sqlite3_finalize(check);
    return rc;
}

int PhoneBookDb::status() {
    std::lock_guard lock(mutex_);
    const int rc = !ensureOpen() ? 1 : damaged_ ? kPhoneBookDamaged : readOnly_ ? kPhoneBookReadOnly : 0;
    error_ = rc != 0 ? problem_ : std::string();
    return rc;
}

std::string PhoneBookDb::problem() {
    std::lock_guard lock(mutex_);
    ensureOpen();
    return problem_;
}

std::string PhoneBookDb::lastError() {
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace qelvo::svc
