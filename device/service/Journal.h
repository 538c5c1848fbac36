#pragma once

// The journal of the console's writes: one row per action in a table of its own in the phone-book
// database, the oldest dropped beyond a fixed number.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace qelvo::svc {

class PhoneBookDb;

/** The journal keeps this many entries; each new one beyond drops the oldest. */
inline constexpr std::int64_t kJournalMaxEntries = 100000;

struct JournalEntry {
    std::int64_t id = 0; ///< set by the journal, rising
    std::string time;    ///< local time, "YYYY-MM-DD HH:MM:SS"
    int action = 0;      ///< a KV_JOURNAL_* value
    std::string serial;  ///< the device's serial; empty for phone-book actions
    int deviceId = 0;    ///< the terminal's or the entry's ID; 0 for none
    std::string changes; ///< one "name: before -> after" a line, UTF-8
    std::string outcome; ///< empty until known, UTF-8
};

class Journal {
public:
    /** Shares db's connection, so that an entry written inside a phone-book update is part of it. */
    explicit Journal(PhoneBookDb& db, std::int64_t maxEntries = kJournalMaxEntries);

    /** Stores entry (its id is ignored); the new id, or 0 when the write failed. */
    std::int64_t add(const JournalEntry& entry);
    /** Sets the outcome of entry id; false when the write failed. */
    bool setOutcome(std::int64_t id, const std::string& outcome);
    /** Every entry, newest first; false (and nothing visited) when the journal cannot be read. */
    bool read(const std::function<bool(const JournalEntry&)>& visit);

    /** Called once with the reason of the first failed write; by default a line on stderr. */
    void setFailureReporter(std::function<void(const std::string&)> reporter);

private:
    bool run(const char* what, const std::function<bool(sqlite3*)>& work);
    void failed(const std::string& why);

    PhoneBookDb& db_;
    std::int64_t maxEntries_;
    std::mutex reportMutex_;
    bool reported_ = false;
    std::function<void(const std::string&)> reporter_;
};

} // namespace qelvo::svc
