#pragma once

#include "device/api/KvServiceSnapshots.h"
#include "device/ports/BookPort.h"
#include "device/ports/PlanPort.h"
#include "device/ports/PortResult.h"
#include "device/ports/RosterPort.h"

#include <QString>

#include <vector>

namespace qelvo::ports {

/** A stored snapshot as listed. */
struct SnapshotInfo {
    qint64 id = 0;
    QString name;       ///< empty: taken without a name
    qint64 takenAt = 0; ///< seconds since the epoch
    QString operatorName;
    bool secrets = true; ///< false: the records' passwords are not known (imported without them)
    int devices = 0;
    int bookEntries = 0;
    int plans = 0;
};

/** A plan as a snapshot keeps it. */
struct SnapshotPlan {
    QString name;
    qint64 savedAt = 0;
    std::vector<PlanHandset> handsets;
};

/** The venue at one moment: the devices as the roster kept them (no heard times), the book, the plans. */
struct Snapshot {
    SnapshotInfo info;
    std::vector<RosterDevice> devices;
    std::vector<BookEntry> book;
    std::vector<SnapshotPlan> plans;
};

/** The venue's snapshots, kept in the phone-book database. Absent: no snapshot of that id. */
class SnapshotPort {
public:
    virtual ~SnapshotPort() = default;

    /** A snapshot of what the database holds now (roster, book, plans); its id. */
    virtual Result<qint64> takeSnapshot(const QString& name, const QString& operatorName) = 0;
    /** Stores a snapshot made elsewhere (an import); its new id. */
    virtual Result<qint64> storeSnapshot(const Snapshot& snapshot) = 0;
    /** Every snapshot, oldest first. */
    virtual Result<std::vector<SnapshotInfo>> listSnapshots() = 0;
    /** The snapshot whole, its passwords opened. */
    virtual Result<Snapshot> loadSnapshot(qint64 id) = 0;
    virtual Status deleteSnapshot(qint64 id) = 0;
};

} // namespace qelvo::ports
