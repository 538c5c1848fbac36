#pragma once

#include "device/ports/BookPort.h"
#include "device/ports/PlanPort.h"
#include "device/ports/Ports.h"
#include "device/ports/RosterPort.h"
#include "device/ports/SnapshotPort.h"
#include "venue/DeviceKind.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace qelvo::venue {

/** One side of a comparison: a stored snapshot, or the venue as the console knows it now. */
struct VenueSide {
    QString label;       ///< "“周五”", "#12 2027-01-03 19:43", "现场"
    bool secrets = true; ///< false: its passwords are not known, so they are not compared
    std::vector<ports::RosterDevice> devices;
    std::vector<ports::BookEntry> book;
    std::vector<ports::SnapshotPlan> plans;
};

/** A stored snapshot as a side: named by its name, else by its id and time. */
VenueSide sideOf(const ports::Snapshot& snapshot);
/** A snapshot's name as the operator refers to it: its name, else "#id". */
QString snapshotLabel(const ports::SnapshotInfo& info);

using LivePorts = ports::Ports<ports::RosterPort, ports::BookPort, ports::PlanPort>;
/** The venue as the console knows it: the roster, the phone book and the plans as stored now. */
ports::Result<VenueSide> liveSide(LivePorts ports);

/** One field that differs; a password carries no value, only that it changed. */
struct FieldChange {
    QString field; ///< in the operator's language
    QString before;
    QString after;
    bool password = false;
    QString key; ///< the field's name in the console's own words, the same in every language
};

enum class DeviceChange { Same, Changed, Added, Missing, Replaced };

struct DeviceDiff {
    DeviceChange change = DeviceChange::Same;
    DeviceKind kind = DeviceKind::BaseStation;
    QByteArray serial;       ///< the device's serial; for Replaced, the new one's
    QByteArray formerSerial; ///< for Replaced, the serial of the device it took the place of
    int deviceId = 0;
    std::vector<FieldChange> fields; ///< for Changed and Replaced
};

struct BookDiff {
    int id = 0;
    std::optional<QByteArray> before; ///< none: no entry
    std::optional<QByteArray> after;
};

struct PlanDiff {
    QString name;
    DeviceChange change = DeviceChange::Changed; ///< Changed, Added or Missing
    int handsetsBefore = 0;
    int handsetsAfter = 0;
};

struct VenueDiff {
    QString from, to;
    std::vector<DeviceDiff> devices; ///< base stations first, then by ID and serial
    std::vector<BookDiff> book;      ///< changed IDs only
    std::vector<PlanDiff> plans;     ///< changed plans only

    bool changed() const;
};

/**
 * The venue from -> to, per device and field. A terminal gone whose ID a new terminal of the same
 * kind took is "replaced" (the swap of a unit), compared field by field with it.
 */
VenueDiff diffVenues(const VenueSide& from, const VenueSide& to);
/** The same without the devices that did not change. */
VenueDiff changedOnly(VenueDiff diff);

/** How the comparison words a change: "相同", "已改动", "新增", "缺少", "已更换". */
QString changeText(DeviceChange change);

/** The comparison for people, one line a device and a line a field below it. */
QString diffText(const VenueDiff& diff);
/** The comparison for programs (documented in docs/snapshots.md). */
QJsonObject diffJson(const VenueDiff& diff);

} // namespace qelvo::venue
