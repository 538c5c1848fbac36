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
    if (keepsRecord(row)) {
        if (isStation(row))
            std::memcpy(&d.bs, row.record.constData(), sizeof d.bs);
        else
            std::memcpy(&d.terminal, row.record.constData(), sizeof d.terminal);
    }
    return d;
}

} // namespace qelvo::venue
