#include "venue/KnownDevice.h"

#include "device/api/InstallationRanges.h"

#include <cstring>

namespace qelvo::venue {

namespace {

bool isStation(const ports::RosterDevice& row) {
    return row.kind == KV_ROSTER_BASE_STATION;
}

} // namespace

bool keepsRecord(const ports::RosterDevice& row) {
    const std::size_t size = isStation(row) ? sizeof(BsCfg) : sizeof(TerminalCfg);
    return row.record.size() == static_cast<qsizetype>(size);
}

KnownDevice knownDevice(const ports::RosterDevice& row) {
    KnownDevice d;
    d.kind = isStation(row)                         ? DeviceKind::BaseStation
             : row.deviceId >= ranges::HandsetIdMin ? DeviceKind::Handset
                                                    : DeviceKind::Desktop;
    d.serial = row.serial;
    d.firstHeard = row.firstHeard;
    d.lastHeard = row.lastHeard;
    d.hasRecord = keepsRecord(row);
    if (d.hasRecord) {
        if (isStation(row))
            std::memcpy(&d.bs, row.record.constData(), sizeof d.bs);
        else
            std::memcpy(&d.terminal, row.record.constData(), sizeof d.terminal);
    }
    return d;
}

int rosterKind(const KnownDevice& d) {
    return d.kind == DeviceKind::BaseStation ? KV_ROSTER_BASE_STATION : KV_ROSTER_TERMINAL;
}

QByteArray recordBytes(const KnownDevice& d) {
    if (!d.hasRecord)
        return {};
    if (d.kind == DeviceKind::BaseStation)
        return QByteArray(reinterpret_cast<const char*>(&d.bs), sizeof d.bs);
    return QByteArray(reinterpret_cast<const char*>(&d.terminal), sizeof d.terminal);
}

} // namespace qelvo::venue
