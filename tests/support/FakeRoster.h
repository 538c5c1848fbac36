#pragma once

#include "device/ports/RosterPort.h"
#include "tests/support/CallLog.h"

#include <QByteArray>

#include <map>
#include <utility>

namespace qelvo::test {

/** The roster in memory, as the service keeps it: a device's first-heard stays, last-heard only grows. */
class FakeRoster : public virtual CallLog, public ports::RosterPort {
public:
    using StoredDevice = ports::RosterDevice;
    std::map<std::pair<int, QByteArray>, StoredDevice> roster; // (kind, serial) -> device
    bool rosterBroken = false;                                 // every roster call fails with failReason
    int rosterBusyWrites = 0; // this many writes answer busy before one is taken
    int rosterWrites = 0;     // batches written
    QByteArray failReason = "disk I/O error";

    ports::Status writeRoster(const std::vector<ports::RosterDevice>& devices) override;
    /** Logged as "rosterDelete KIND SERIAL". */
    ports::Status removeFromRoster(int kind, const QByteArray& serial) override;
    ports::Result<std::vector<ports::RosterDevice>> readRoster() override;

private:
    ports::Status broken() const;
};

/** A base station's roster row that keeps its whole record. */
ports::RosterDevice stationRow(const QByteArray& serial, const BsCfg& record, qint64 firstHeard = 1,
                               qint64 lastHeard = 2);

} // namespace qelvo::test
