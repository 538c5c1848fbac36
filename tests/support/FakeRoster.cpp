/*
 * Keeps roster rows in a map by kind and serial, merging each write with the row already there.
 * The broken switch is checked before anything else, so a broken roster neither changes nor logs.
 * Reads return copies in key order.
 */
#include "tests/support/FakeRoster.h"

#include "tests/support/FakeLink.h"

#include <algorithm>

namespace qelvo::test {

ports::Status FakeRoster::broken() const {
    return ports::Status::fail(ports::Failure::Failed, QString::fromUtf8(failReason));
}

ports::Status FakeRoster::writeRoster(const std::vector<ports::RosterDevice>& devices) {
    if (rosterBroken)
        return broken();
    if (rosterBusyWrites > 0) {
        // With a count of 2, two writes answer Busy without storing anything and the third is
        // taken.
        --rosterBusyWrites;
        return ports::Status::fail(ports::Failure::Busy);
    }
    ++rosterWrites;
    for (const ports::RosterDevice& d : devices) {
        // The store takes texts up to their first NUL.
        const QByteArray serial(d.serial.constData());
        StoredDevice& stored = roster[{d.kind, serial}];
        // Taken before the row is replaced: 0 marks a new row, and any other value outlasts the
        // incoming one.
        const qint64 first = stored.firstHeard ? stored.firstHeard : d.firstHeard;
        stored = {d.kind,
                  serial,
                  d.deviceId,
                  QByteArray(d.name.constData()),
                  d.record,
                  first,
                  std::max(stored.lastHeard, d.lastHeard)};
    }
    return {};
}

ports::Status FakeRoster::removeFromRoster(int kind, const QByteArray& serial) {
    if (rosterBroken)
        return broken();
    const QByteArray stored = librarySerial(serial);
    log("rosterDelete " + QString::number(kind) + " " + QString::fromLatin1(stored));
    // Removing a device that is not in the roster succeeds too.
    roster.erase({kind, stored});
    return {};
}

ports::Result<std::vector<ports::RosterDevice>> FakeRoster::readRoster() {
    if (rosterBroken)
        return {{}, broken()};
    ports::Result<std::vector<ports::RosterDevice>> read;
    for (const auto& [key, d] : roster)
        read.value.push_back(d);
    return read;
}

ports::RosterDevice stationRow(const QByteArray& serial, const BsCfg& record, qint64 firstHeard,
                               qint64 lastHeard) {
    // The record is copied byte by byte, so the row does not depend on the caller's BsCfg
    // afterwards.
    return {KV_ROSTER_BASE_STATION,
            serial,
            0,
            {},
            QByteArray(reinterpret_cast<const char*>(&record), sizeof record),
            firstHeard,
            lastHeard};
}

} // namespace qelvo::test
