/*
 * Gathers the reports that base stations and terminals send after a discovery and lays them over
 * the devices the roster holds. The constructor subscribes to the relay, and reports then land in
 * two maps by serial while hear() runs an event loop. devices() merges those maps with the
 * roster's rows anew on each call, and storeRoster() writes the heard part of that merge back. So
 * hear() comes first: without a report, devices() has only roster rows and storeRoster() has
 * nothing to write.
 */
#include "ctl/Survey.h"

#include "device/DiscoverySeq.h"
#include "device/api/InstallationRanges.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace qelvo::ctl {

namespace {

// A terminal that missed the first discovery (a datagram lost) is asked again this often.
constexpr int AskAgainMs = 500;

// Stops at the first NUL or at max, so a field filled to its last byte without a terminator is not
// read past its end.
QByteArray bytesOf(const char* text, std::size_t max) {
    return QByteArray(text, static_cast<qsizetype>(strnlen(text, max)));
}

// Copies the record as it lies in memory, so the bytes kept in the roster follow the struct's
// layout.
template <class Record> QByteArray recordBytes(const Record& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

// First half of the map key in devices(): the enum's numeric values decide the order of the list.
int order(venue::DeviceKind kind) {
    return static_cast<int>(kind);
}

} // namespace

QString kindKey(venue::DeviceKind kind) {
    switch (kind) {
    case venue::DeviceKind::BaseStation:
        return QStringLiteral("base_station");
    case venue::DeviceKind::Desktop:
        return QStringLiteral("desktop");
    case venue::DeviceKind::Handset:
        return QStringLiteral("handset");
    }
    return {};
}

Survey::Survey(Needs ports)
    : m_link(ports.get<ports::DeviceLink>()), m_roster(ports.get<ports::RosterPort>()) {
    m_watching = relay::subscribe([this](relay::List, const RelayedItem& item) {
        if (item.kind() == RelayedItem::Kind::BsReport)
            m_stations[item.serial()] = item.bs();
        else if (item.kind() == RelayedItem::Kind::TerminalReport)
            m_terminals[bytesOf(item.terminal().Serial, sizeof item.terminal().Serial)] = item.terminal();
    });
    // Asked for only once the subscription stands, so that a report relayed at once finds its
    // listener.
    m_link.relayBaseStationReports();
    m_link.relayTerminalReports();
}

// Blocks for waitMs in a nested loop. With 1200, terminals are asked at 0, 500 and 1000 ms, each
// time under a new sequence number, but base stations only once.
void Survey::hear(int waitMs) {
    m_link.discoverBaseStations();
    m_link.discoverTerminals(nextDiscoverySeq());
    QEventLoop loop;
    QTimer again;
    again.setInterval(AskAgainMs);
    QObject::connect(&again, &QTimer::timeout, &loop,
                     [this] { m_link.discoverTerminals(nextDiscoverySeq()); });
    again.start();
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<SeenDevice> Survey::devices() const {
    std::map<std::pair<int, QByteArray>, SeenDevice> all;
    for (const ports::RosterDevice& row : m_roster.readRoster().value) {
        SeenDevice seen;
        seen.device = venue::knownDevice(row);
        seen.recordKnown = venue::keepsRecord(row);
        // The serial is part of the key, so a row without one cannot be placed and is left out.
        if (!seen.device.serial.isEmpty())
            all[{order(seen.device.kind), seen.device.serial}] = seen;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Finds or creates the entry of a heard device and marks it online; the caller then puts the
    // fresh record into the returned reference.
    const auto take = [&](venue::DeviceKind kind, const QByteArray& serial) -> SeenDevice& {
        // A terminal's kind follows its ID, which a write may have changed since the roster kept it.
        for (venue::DeviceKind other : {venue::DeviceKind::Desktop, venue::DeviceKind::Handset})
            if (kind != venue::DeviceKind::BaseStation && other != kind)
                all.erase({order(other), serial});
        SeenDevice& seen = all[{order(kind), serial}];
        seen.device.kind = kind;
        seen.device.serial = serial;
        seen.device.lastHeard = now;
        // Zero means the roster had no first time for this entry; a kept one stays as it is.
        if (seen.device.firstHeard == 0)
            seen.device.firstHeard = now;
        seen.online = true;
        seen.recordKnown = true;
        return seen;
    };
    for (const auto& [serial, cfg] : m_stations)
        take(venue::DeviceKind::BaseStation, serial).device.bs = cfg;
    for (const auto& [serial, cfg] : m_terminals) {
        const venue::DeviceKind kind =
            cfg.Id >= ranges::HandsetIdMin ? venue::DeviceKind::Handset : venue::DeviceKind::Desktop;
        take(kind, serial).device.terminal = cfg;
    }
    std::vector<SeenDevice> list;
    list.reserve(all.size());
    for (auto& [key, seen] : all)
        list.push_back(std::move(seen));
    return list;
}

ports::Status Survey::storeRoster() {
    std::vector<ports::RosterDevice> batch;
    for (const SeenDevice& seen : devices()) {
        if (!seen.online)
            continue;
        const venue::KnownDevice& d = seen.device;
        if (d.kind == venue::DeviceKind::BaseStation)
            batch.push_back(
                {KV_ROSTER_BASE_STATION, d.serial, 0, {}, recordBytes(d.bs), d.firstHeard, d.lastHeard});
        else
            batch.push_back({KV_ROSTER_TERMINAL, d.serial, static_cast<int>(d.terminal.Id),
                             bytesOf(d.terminal.UserName, sizeof d.terminal.UserName),
                             recordBytes(d.terminal), d.firstHeard, d.lastHeard});
    }
    // When nothing was heard, a default Status is returned and the roster is not touched.
    if (batch.empty())
        return {};
    return m_roster.writeRoster(batch);
}

} // namespace qelvo::ctl
