#pragma once

// Snapshots of the whole venue as the console knows it (every roster device's record, the phone
// book, the shift plans), kept in the phone-book database. Parts are stored once under a keyed
// digest of their content and shared by every snapshot that holds them, so a nightly snapshot of
// an unchanged venue adds a row and nothing else; passwords leave the records and are kept only
// sealed under the undo key.

#include "device/service/stores/PlanStore.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace qelvo::svc {

class PhoneBookDb;
class Roster;
class UndoSeal;

/** Unnamed snapshots beyond this many are dropped, oldest first; named ones stay until removed. */
inline constexpr std::size_t kSnapshotsKept = 400;
inline constexpr std::size_t kSnapshotNameMaxBytes = 64;
inline constexpr std::size_t kSnapshotOperatorMaxBytes = 64;
/** More devices than the roster keeps, so a snapshot is never cut short. */
inline constexpr std::size_t kSnapshotMaxDevices = 8192;

// What a snapshot device is; the values match the roster's kinds.
inline constexpr int kSnapshotBaseStation = 1;
inline constexpr int kSnapshotTerminal = 2;

struct SnapshotDeviceRow {
    int kind = kSnapshotTerminal;
    std::string serial; ///< device bytes
    int deviceId = 0;
    std::string name;   ///< device bytes
    std::string record; ///< a whole BsCfg or TerminalCfg, passwords and all
};

struct SnapshotPlanRow {
    std::string name;
    std::int64_t saved = 0;
    std::vector<PlanHandsetRow> handsets;
};

struct SnapshotSummary {
    std::int64_t id = 0;
    std::string name; ///< empty for a snapshot taken without one
    std::int64_t taken = 0;
    std::string operatorName;
    bool secrets = true; ///< false: the records' passwords were not known (an import without them)
    int devices = 0;
    int bookEntries = 0;
    int plans = 0;
};

struct SnapshotContent {
    SnapshotSummary summary;
    std::vector<SnapshotDeviceRow> devices;
    std::vector<std::pair<int, std::string>> book; ///< ID and name bytes
    std::vector<SnapshotPlanRow> plans;
};

class SnapshotStore {
public:
    enum Result {
        Done = 0,
        Failed = 1,
        Busy = 2,
        NotFound = 5,
        BadName = 6,
        NameTaken = 7,
        NoKey = 8,
        Altered = 9
    };

    /** Shares db's connection, as the roster does; seal keeps the passwords and names the parts. */
    SnapshotStore(PhoneBookDb& db, UndoSeal& seal, std::size_t keep = kSnapshotsKept);

    /**
     * Stores content as a new snapshot in one transaction (its id in *id), then drops the oldest
     * unnamed snapshots beyond the limit and the parts no snapshot holds any more. A name must be
     * unique among the snapshots (NameTaken otherwise); empty leaves the snapshot unnamed.
     */
    Result save(const SnapshotContent& content, std::int64_t* id);
    /**
     * Saves what the database holds now: every roster device with a whole record, the phone book
     * and the plans, under summary's name, time and operator.
     */
    Result take(Roster& roster, PlanStore& plans, const SnapshotSummary& summary, std::int64_t* id);
    /** Every snapshot, oldest first. */
    Result list(std::vector<SnapshotSummary>& snapshots);
    /** The snapshot whole, its passwords opened; Altered when a part is not what was stored. */
    Result load(std::int64_t id, SnapshotContent& content);
    Result remove(std::int64_t id);
    /** The database's or the key's reason for the last failure; empty after a success. */
    std::string lastError() const;

private:
    Result run(const char* what, const std::function<Result(sqlite3*)>& work);
    void fail(std::string why);
    bool sweep(sqlite3* db);

    PhoneBookDb& db_;
    UndoSeal& seal_;
    std::size_t keep_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

} // namespace qelvo::svc
