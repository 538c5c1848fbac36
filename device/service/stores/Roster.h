#pragma once

// Every device the console has ever heard, kept in a table of its own in the phone-book database,
// so that a device that is silent now is still known after a restart. The records' passwords are
// sealed under the undo key, as the undo records' and the snapshots' are: a copy of the database
// alone does not give them away.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace qelvo::svc {

class PhoneBookDb;
class UndoSeal;

/** A venue has at most 3000 terminals and a few base stations; the roster keeps no more than this. */
inline constexpr std::int64_t kRosterMaxDevices = 8192;

struct RosterDevice {
    int kind = 0;                ///< KV_ROSTER_BASE_STATION or KV_ROSTER_TERMINAL
    std::string serial;          ///< the serial as reported, device bytes
    int deviceId = 0;            ///< the terminal's ID; 0 for a base station
    std::string name;            ///< the terminal's user name, device bytes
    std::string record;          ///< the last reported BsCfg or TerminalCfg, as bytes
    std::int64_t firstHeard = 0; ///< seconds since the epoch
    std::int64_t lastHeard = 0;
};

class Roster {
public:
    /** Shares db's connection, as the journal does; seal keeps the records' passwords. */
    Roster(PhoneBookDb& db, UndoSeal& seal, std::int64_t maxDevices = kRosterMaxDevices);

    /**
     * Stores the devices in one transaction: a known (kind, serial) keeps its first-heard time and
     * takes the rest; beyond maxDevices the least recently heard are dropped. False when it failed.
     */
    bool write(const std::vector<RosterDevice>& devices);
    /** Removes one device; true when the roster no longer holds it. */
    bool remove(int kind, const std::string& serial);
    /**
     * Every device, base stations first, then by serial; false when the roster cannot be read, or
     * when some records' passwords cannot be opened (those are handed out with zeros in their place).
     */
    bool read(const std::function<bool(const RosterDevice&)>& visit);
    /** The database's reason for the last failure; empty after a success. */
    std::string lastError() const;
    /** Whether the last failure was another program holding the file: the next batch may pass. */
    bool lastBusy() const;

private:
    bool run(const char* what, const std::function<bool(sqlite3*)>& work);
    bool sealOlderRows(sqlite3* db);

    PhoneBookDb& db_;
    UndoSeal& seal_;
    std::atomic<bool> older_{true}; // rows of the form before sealing may still be in the table
    std::int64_t maxDevices_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
    bool lastBusy_ = false;
};

} // namespace qelvo::svc
