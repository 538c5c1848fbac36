#pragma once

// What the venue-floor roads and the windowless venue test share: kvsim started with the service
// of this process pointed at it, and every device of a list heard, its record as the service holds
// it filled in.

#include "device/DiscoverySeq.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "tests/support/KvSimProcess.h"
#include "venue/KnownDevice.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace qelvo::test {

/** Starts sim and the libraries of this process against it, their files in dir. */
inline bool startVenue(KvSimProcess& sim, const QTemporaryDir& dir) {
    if (!dir.isValid() || !sim.start())
        return false;
    pointServiceAt(sim, dir);
    KvSrvInitialize();
    return true;
}

/** The kind kvsim gives a device in its list ("base_station", "desktop", "handset"). */
inline venue::DeviceKind kindOf(const QJsonObject& device) {
    const QString kind = device.value("kind").toString();
    return kind == "base_station" ? venue::DeviceKind::BaseStation
           : kind == "handset"    ? venue::DeviceKind::Handset
                                  : venue::DeviceKind::Desktop;
}

/**
 * Asks every terminal until the service holds a record of each device (base stations announce
 * themselves) and fills it in; false when one is still missing after timeoutMs.
 */
inline bool hearAll(ports::DeviceLink& link, const std::vector<venue::KnownDevice*>& devices,
                    int timeoutMs = 15000) {
    const auto allHeard = [&] {
        link.discoverTerminals(nextDiscoverySeq());
        QTest::qWait(100);
        for (venue::KnownDevice* d : devices) {
            if (d->kind == venue::DeviceKind::BaseStation) {
                const auto bs = link.baseStation(d->serial);
                if (!bs)
                    return false;
                d->bs = *bs;
            } else {
                const auto terminal = link.terminal(d->serial);
                if (!terminal)
                    return false;
                d->terminal = *terminal;
            }
        }
        return true;
    };
    return QTest::qWaitFor(allHeard, timeoutMs);
}

} // namespace qelvo::test
