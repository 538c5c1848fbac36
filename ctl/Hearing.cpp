#include "ctl/Hearing.h"

#include "device/DiscoverySeq.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace qelvo::ctl {

namespace {

// A terminal that missed the first discovery (a datagram lost) is asked again this often.
constexpr int AskAgainMs = 500;
constexpr int SettleCheckMs = 20;

int heardCount(const venue::Roster& roster) {
    const std::vector<venue::RosterEntry>& devices = roster.devices();
    return static_cast<int>(std::count_if(devices.begin(), devices.end(),
                                          [](const venue::RosterEntry& d) { return d.heardThisRun; }));
}

int keptHeard(const venue::Roster& roster, int kept) {
    const std::vector<venue::RosterEntry>& devices = roster.devices();
    const auto end = devices.begin() + std::min<std::ptrdiff_t>(kept, std::ssize(devices));
    return static_cast<int>(
        std::count_if(devices.begin(), end, [](const venue::RosterEntry& d) { return d.heardThisRun; }));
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

void hearVenue(venue::Roster& roster, ports::DeviceLink& link, int waitMs, int settleMs) {
    link.discoverBaseStations();
    link.discoverTerminals(nextDiscoverySeq());
    QEventLoop loop;
    QTimer again;
    again.setInterval(AskAgainMs);
    QObject::connect(&again, &QTimer::timeout, &loop,
                     [&link] { link.discoverTerminals(nextDiscoverySeq()); });
    again.start();
    // Settled: every device known heard, or at least one heard and none new for settleMs.
    QTimer settle;
    QElapsedTimer sinceChange;
    int lastCount = 0;
    const int kept = static_cast<int>(roster.devices().size());
    if (settleMs > 0) {
        sinceChange.start();
        settle.setInterval(SettleCheckMs);
        QObject::connect(&settle, &QTimer::timeout, &loop, [&] {
            const int count = heardCount(roster);
            // Every device the roster kept before the hearing has answered: no one is left for a
            // second ask. Rows heard for the first time are appended after those, so they do not count.
            if (kept > 0 && keptHeard(roster, kept) == kept) {
                loop.quit();
            } else if (count != lastCount) {
                lastCount = count;
                sinceChange.restart();
            } else if (count > 0 && sinceChange.elapsed() >= settleMs) {
                loop.quit();
            }
        });
        settle.start();
    }
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    roster.publish();
}

std::vector<SeenDevice> seenDevices(const venue::Roster& roster) {
    std::vector<SeenDevice> list;
    list.reserve(roster.devices().size());
    for (const venue::RosterEntry& d : roster.devices()) {
        SeenDevice seen;
        seen.device = d.known;
        seen.online = d.state == venue::DeviceState::Online || d.state == venue::DeviceState::Restarting;
        seen.recordKnown = d.known.hasRecord;
        list.push_back(std::move(seen));
    }
    std::sort(list.begin(), list.end(), [](const SeenDevice& a, const SeenDevice& b) {
        return std::pair(static_cast<int>(a.device.kind), a.device.serial) <
               std::pair(static_cast<int>(b.device.kind), b.device.serial);
    });
    return list;
}

} // namespace qelvo::ctl
