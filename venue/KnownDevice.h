#pragma once

#include "venue/DeviceKind.h"

#include "device/api/records.h"
#include "device/ports/RosterPort.h"

#include <QByteArray>

namespace qelvo::venue {

/**
 * One device as the venue floor knows it: what it is, its serial, the whole record last heard from
 * it (a terminal's or a base station's, by kind; the other stays zero), and when the roster first
 * and last heard it. The windows select devices as these and the write engine writes them.
 */
struct KnownDevice {
    DeviceKind kind = DeviceKind::Desktop;
    QByteArray serial;
    TerminalCfg terminal{}; ///< desktop units and handsets; its Serial names the terminal
    BsCfg bs{};             ///< base stations
    qint64 firstHeard = 0;  ///< seconds since the epoch; 0: not known
    qint64 lastHeard = 0;
    bool hasRecord = false; ///< the record is one the device reported, whole
};

/** The roster's kind of a device (KV_ROSTER_BASE_STATION or KV_ROSTER_TERMINAL). */
int rosterKind(const KnownDevice& d);

/** The record as the roster keeps it: the bytes of the BsCfg or TerminalCfg; empty without one. */
QByteArray recordBytes(const KnownDevice& d);

/** Whether a roster row holds a whole record of its device's kind. */
bool keepsRecord(const ports::RosterDevice& row);

/**
 * The device a roster row describes: a base station, or a terminal of the kind its ID gives; its
 * record when the row keeps one (keepsRecord), else zero. A row without a serial names no device.
 */
KnownDevice knownDevice(const ports::RosterDevice& row);

} // namespace qelvo::venue
