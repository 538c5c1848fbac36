#pragma once

#include "device/ports/DeviceLink.h"
#include "venue/KnownDevice.h"
#include "venue/Roster.h"

#include <vector>

namespace qelvo::ctl {

/** A device of the venue as one run of qelvoctl knows it. */
struct SeenDevice {
    venue::KnownDevice device; ///< the record heard now, else the one the roster kept
    bool online = false;       ///< answering now
    bool recordKnown = false;  ///< a whole record, heard or kept
};

/**
 * Hears the venue into roster as the console's refresh does: a discovery of the base stations and
 * of the terminals, asked again while it waits. Ends after waitMs, or earlier once settleMs > 0 and
 * either every device the roster keeps has answered or the number heard has not changed for that long.
 */
void hearVenue(venue::Roster& roster, ports::DeviceLink& link, int waitMs, int settleMs = 0);

/** The roster's devices, base stations first, then by kind and serial. */
std::vector<SeenDevice> seenDevices(const venue::Roster& roster);

/** "base_station", "desktop", "handset": the kind as programs read it (kvsim's words). */
QString kindKey(venue::DeviceKind kind);

} // namespace qelvo::ctl
