#pragma once

#include "venue/DeviceKind.h"

#include "device/api/records.h"
#include "device/ports/RosterPort.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qelvo::venue {

/**
 * One device as the venue floor knows it: what it is, its serial, the whole record last heard from
 * it (a terminal's or a base station's, by kind; the other stays zero), and when the roster first
 * and last heard it. The windows select devices as these, the write engine writes them, the checks
 * and the venue move judge them.
 */
struct KnownDevice {
    DeviceKind kind = DeviceKind::Desktop;
    QByteArray serial;
    TerminalCfg terminal{}; ///< desktop units and handsets; its Serial names the terminal
    BsCfg bs{};             ///< base stations
    qint64 firstHeard = 0;  ///< seconds since the epoch; 0: not known
    qint64 lastHeard = 0;
    /** A terminal's ID: its record's, or the roster's where it keeps no record; 0 for a base station. */
    int id = 0;
    bool hasRecord = false; ///< the record of its kind is one the device reported, not zero
    /** Answering, as the one who lists the devices judges it (the checks count a missed check as present). */
    bool online = false;
    /** Read from the roster and not yet checked this run: not answering, but its tables count as served. */
    bool unconfirmed = false;
};

/** Whether a roster row holds a whole record of its device's kind. */
bool keepsRecord(const ports::RosterDevice& row);

/**
 * The device a roster row describes: a base station, or a terminal of the kind its ID gives; its
 * record when the row keeps one (keepsRecord), else zero. A row without a serial names no device.
 */
KnownDevice knownDevice(const ports::RosterDevice& row);

/** The roster row that keeps the device: its record only when it has one. */
ports::RosterDevice rosterRow(const KnownDevice& device);

/** The device a base station's report describes. */
KnownDevice reportedStation(const QByteArray& serial, const BsCfg& cfg);
/** The device a terminal's report describes: a handset from the first handset ID up. */
KnownDevice reportedTerminal(const TerminalCfg& cfg);

/** The KvRosterKind of a kind of device. */
int rosterKind(DeviceKind kind);
/** The channel and password of its record. */
int channelOf(const KnownDevice& device);
quint32 passwordOf(const KnownDevice& device);
/** A terminal's user name as its record holds it, in the device character set. */
QByteArray nameBytesOf(const KnownDevice& device);
QString nameOf(const KnownDevice& device);

/** The tables a handset's two lists serve, and whether either serves all; nothing for other kinds. */
struct ServedBy {
    std::vector<int> tables;
    bool all = false;
};
ServedBy servedBy(const KnownDevice& device);

} // namespace qelvo::venue
