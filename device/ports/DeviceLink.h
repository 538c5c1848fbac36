#pragma once

#include "device/api/KvService.h"
#include "device/api/records.h"
#include "device/ports/PortResult.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace qelvo {

/**
 * Increments the process-wide discovery counter (wrapping at 65536) and returns the new value: the
 * sequence number of the next discovery.
 */
std::uint16_t nextDiscoverySeq();

} // namespace qelvo

namespace qelvo::ports {

/**
 * The console's link to the devices: discovery, the online tables, writes, the phone-book blocks,
 * and the report relay's removal requests. Serials are the device's own bytes (at most
 * HW_SERIAL_MAX_CHARS). Every call runs on the GUI thread.
 */
class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    /** Routes the service's base-station (terminal) reports to the report relay. */
    virtual void relayBaseStationReports() = 0;
    virtual void relayTerminalReports() = 0;

    // Base stations.
    virtual Status discoverBaseStations() = 0;
    virtual void forgetBaseStations() = 0;
    virtual std::optional<BsCfg> baseStation(const QByteArray& serial) = 0;
    /** Sends the record; ok once it left (the device's answer comes as a report). */
    virtual Status writeBaseStation(const QByteArray& serial, const BsCfg& cfg) = 0;

    // Terminals (desktop units and handsets).
    virtual Status discoverTerminals(std::uint16_t seq) = 0;
    virtual Status askTerminal(std::uint16_t seq, const QByteArray& serial) = 0;
    virtual void forgetTerminals() = 0;
    virtual void forgetTerminal(const QByteArray& serial) = 0;
    virtual std::optional<TerminalCfg> terminal(const QByteArray& serial) = 0;
    /** Sends the record to the terminal its Serial names; ok once it left. */
    virtual Status writeTerminal(const TerminalCfg& cfg) = 0;
    /** At most most of the online desktop units. */
    virtual std::vector<TerminalCfg> onlineDesktops(int most) = 0;
    virtual std::vector<TerminalCfg> onlineHeadsets() = 0;

    /** Sends block index (0..3) of the phone book to every handset. */
    virtual Status downloadBlock(const QByteArray& block, int index) = 0;
    /** The CRC a handset computes over a block it received. */
    virtual int blockCrc(const QByteArray& data) = 0;

    // Ask the list pages to drop a device's row (the relay's removal requests).
    virtual void dropBaseStationRow(const QByteArray& serial) = 0;
    virtual void dropTerminalRow(const QByteArray& serial) = 0;

    /**
     * Before a run of writes: asks for the PIN when one is set and not given within the last 10
     * minutes of writes (ports/WriteGuard.h). Failure::Refused when writes stay shut; each write
     * below checks again, so a write that is not preceded by this is guarded all the same.
     */
    virtual Status openWrites() = 0;

    /** What the link has seen since the service started (the counts only grow). */
    virtual KvSrvLinkStatus linkCounts() = 0;
    /** The service as the status line shows it; nullopt when it cannot be read. */
    virtual std::optional<KvSrvHealth> serviceState() = 0;
};

} // namespace qelvo::ports
