#pragma once

#include "device/api/KvService.h"
#include "device/api/records.h"
#include "device/ports/PortResult.h"

#include <QByteArray>

#include <vector>

namespace qelvo::ports {

/** One device as the roster keeps it: what it is, its serial, the record it last reported. */
struct RosterDevice {
    int kind = KV_ROSTER_TERMINAL; ///< a KvRosterKind
    QByteArray serial;             ///< device bytes
    int deviceId = 0;              ///< 0 for a base station
    QByteArray name;               ///< device bytes; empty for a base station
    QByteArray record;             ///< a BsCfg or a TerminalCfg as stored
    qint64 firstHeard = 0;         ///< seconds since the epoch
    qint64 lastHeard = 0;
};

/** Every device the console has heard, kept beside the journal. */
class RosterPort {
public:
    virtual ~RosterPort() = default;

    /** Stores the devices in one go; Busy: nothing stored, hand them in again later. */
    virtual Status writeRoster(const std::vector<RosterDevice>& devices) = 0;
    virtual Status removeFromRoster(int kind, const QByteArray& serial) = 0;
    /** Every device, base stations first; on a failed read, the rows that could be read. */
    virtual Result<std::vector<RosterDevice>> readRoster() = 0;
};

} // namespace qelvo::ports
