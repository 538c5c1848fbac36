#pragma once

#include "device/ReportRelay.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/Ports.h"
#include "device/ports/RosterPort.h"
#include "venue/KnownDevice.h"

#include <QByteArray>

#include <map>
#include <vector>

namespace qelvo::ctl {

/** A device of the venue as one run of qelvoctl knows it. */
struct SeenDevice {
    venue::KnownDevice device; ///< the record heard now, else the one the roster kept
    bool online = false;       ///< heard during this run
    bool recordKnown = false;  ///< a whole record, heard or kept
};

/**
 * Hears the venue for a while, as the console's refresh does (a discovery of the base stations and
 * of the terminals, asked again while it waits), and puts what it heard beside the roster's devices.
 * What it heard goes into the roster like the console's own, so that a device that stops answering
 * is still known to the next run.
 */
class Survey {
public:
    using Needs = ports::Ports<ports::DeviceLink, ports::RosterPort>;
    explicit Survey(Needs ports);

    /** Asks and listens for waitMs (every report heard meanwhile counts). */
    void hear(int waitMs);
    /** The roster's devices and every one heard, base stations first, then by kind and serial. */
    std::vector<SeenDevice> devices() const;
    /** Stores the devices heard into the roster; the reason when it could not. */
    ports::Status storeRoster();

private:
    ports::DeviceLink& m_link;
    ports::RosterPort& m_roster;
    relay::Subscription m_watching;
    std::map<QByteArray, BsCfg> m_stations; // by serial: the newest report
    std::map<QByteArray, TerminalCfg> m_terminals;
};

/** "base_station", "desktop", "handset": the kind as programs read it (kvsim's words). */
QString kindKey(venue::DeviceKind kind);

} // namespace qelvo::ctl
