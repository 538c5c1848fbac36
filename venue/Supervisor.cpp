#include "venue/Supervisor.h"

#include "device/DiscoverySeq.h"
#include "venue/DriftWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace qelvo::venue {

namespace {

bool answering(DeviceState state) {
    return state == DeviceState::Online || state == DeviceState::Restarting;
}

} // namespace

QString shownName(const RosterEntry& d) {
    switch (d.venueKind) {
    case DeviceKind::BaseStation:
        return QCoreApplication::translate("qelvo::overview", "基站 %1").arg(d.serialText);
    case DeviceKind::Desktop:
        return QCoreApplication::translate("qelvo::overview", "桌面机 %1").arg(d.id);
    case DeviceKind::Handset:
        return QCoreApplication::translate("qelvo::overview", "手持机 %1").arg(d.id);
    }
    return {};
}

// The journal keeps the source language whatever the operator reads.
QString journalName(const RosterEntry& d) {
    switch (d.venueKind) {
    case DeviceKind::BaseStation:
        return QStringLiteral("基站 %1").arg(d.serialText);
    case DeviceKind::Desktop:
        return QStringLiteral("桌面机 %1").arg(d.id);
    case DeviceKind::Handset:
        return QStringLiteral("手持机 %1").arg(d.id);
    }
    return {};
}

Supervisor::Options Supervisor::serviceOptions(ports::DeviceLink& link) {
    Options options;
    options.intervalFromService = true;
    if (const std::optional<KvSrvHealth> health = link.serviceState()) {
        options.supervisionIntervalS = health->SupervisionInterval;
        options.intervalFromService = false;
    }
    return options;
}

qint64 Supervisor::roundMs(int supervisionIntervalS) {
    return std::max<qint64>(1000, qint64(supervisionIntervalS) * 1000 / 3);
}

Supervisor::Supervisor(Roster& roster, Needs ports, Notifier* notifier, Options options, QObject* parent)
    : QObject(parent), m_roster(roster), m_ports(ports), m_notifier(notifier), m_options(std::move(options)),
      m_tick(new QTimer(this)), m_drift(new DriftWatch(roster, m_ports.get<ports::JournalPort>(), notifier,
                                                       m_options.summaryAt, ownWrites(), this)) {
    m_tick->setInterval(TickMs);
    connect(m_tick, &QTimer::timeout, this, &Supervisor::tick);
    connect(&roster, &Roster::heard, this, &Supervisor::heard);
    connect(&roster, &Roster::goneRequested, this, &Supervisor::deviceGone);
    connect(&roster, &Roster::rowAboutToBeRemoved, this, &Supervisor::forget);
    m_startMs = nowMs();
    m_nextRoundMs = m_startMs + m_options.firstRoundMs;
}

Supervisor::~Supervisor() = default;

qint64 Supervisor::nowMs() const {
    return m_options.nowMs ? m_options.nowMs() : QDeadlineTimer::current().deadline();
}

void Supervisor::start() {
    m_tick->start();
}

Supervisor::Watch& Supervisor::watch(int row) {
    const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
    return m_watch[rosterKey(d.kind, d.serial)];
}

qint64 Supervisor::heardMs(int row) const {
    const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
    return m_watch.value(rosterKey(d.kind, d.serial)).heardMs;
}

Supervisor::Change Supervisor::change(int row, const QString& journal, const QString& notice,
                                      bool fell) const {
    const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
    return {d.kind, d.serial, journal, notice, fell};
}

void Supervisor::heard(int row, bool cameBack) {
    Watch& w = watch(row);
    w.heardMs = nowMs();
    w.missedRounds = 0;
    // Told at the next tick with the falls: a venue coming back after a power cut is one notice.
    if (cameBack) {
        const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
        m_returns.push_back(
            change(row, QStringLiteral("恢复"),
                   QCoreApplication::translate("qelvo::overview", "%1 恢复").arg(shownName(d)), false));
    }
}

void Supervisor::forget(int row) {
    const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
    m_watch.remove(rosterKey(d.kind, d.serial));
    m_returns.erase(
        std::remove_if(m_returns.begin(), m_returns.end(),
                       [&d](const Change& c) { return c.kind == d.kind && c.serial == d.serial; }),
        m_returns.end());
}

void Supervisor::deviceGone(int kind, const QByteArray& serial) {
    // A terminal takes a write without restarting: its answers, or the checks, say how it is. A base
    // station's removal comes only once its write went out, and only one that was answering took it.
    const int row = m_roster.indexOf(kind, serial);
    if (row < 0 || kind != KV_ROSTER_BASE_STATION)
        return;
    if (!answering(m_roster.devices()[static_cast<std::size_t>(row)].state))
        return;
    watch(row).restartingMs = nowMs();
    m_roster.setState(row, DeviceState::Restarting);
}

void Supervisor::judgeRound(std::vector<Change>& changes) {
    // Two checks in a row without an answer make a terminal offline: one lost datagram does not.
    const std::vector<RosterEntry>& devices = m_roster.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const RosterEntry& d = devices[i];
        if (d.kind != KV_ROSTER_TERMINAL || d.state == DeviceState::Offline)
            continue;
        // Known from before and silent through a whole check: not a fall of this run, nothing to tell.
        if (d.state == DeviceState::Unconfirmed) {
            m_roster.setState(int(i), DeviceState::Offline);
            continue;
        }
        if (!d.heardThisRun)
            continue;
        Watch& w = watch(int(i));
        if (w.heardMs >= m_roundStartMs)
            continue;
        ++w.missedRounds;
        const DeviceState state = w.missedRounds >= 2 ? DeviceState::Offline : DeviceState::NoAnswer;
        if (state == DeviceState::Offline)
            changes.push_back(
                change(int(i), QStringLiteral("%1 未响应").arg(journalName(d)),
                       QCoreApplication::translate("qelvo::overview", "%1 未响应").arg(shownName(d)), true));
        m_roster.setState(int(i), state);
    }
}

void Supervisor::tick() {
    const qint64 now = nowMs();
    if (m_options.intervalFromService) {
        if (const std::optional<KvSrvHealth> health = m_ports.get<ports::DeviceLink>().serviceState()) {
            m_options.supervisionIntervalS = health->SupervisionInterval;
            m_options.intervalFromService = false;
        }
    }
    std::vector<Change> changes;
    changes.swap(m_returns);
    const std::vector<RosterEntry>& devices = m_roster.devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const RosterEntry& d = devices[i];
        if (!d.heardThisRun) {
            if (d.kind == KV_ROSTER_BASE_STATION && d.state == DeviceState::Unconfirmed &&
                now - m_startMs >= m_options.bsSilenceMs)
                m_roster.setState(int(i), DeviceState::Offline);
            continue;
        }
        const Watch& w = watch(int(i));
        if (d.state == DeviceState::Restarting && now - w.restartingMs >= m_options.restartMs) {
            changes.push_back(change(
                int(i), QStringLiteral("基站离线"),
                QCoreApplication::translate("qelvo::overview", "%1 重启后未恢复").arg(shownName(d)), true));
            m_roster.setState(int(i), DeviceState::Offline);
        } else if (d.kind == KV_ROSTER_BASE_STATION && d.state == DeviceState::Online &&
                   now - w.heardMs >= m_options.bsSilenceMs) {
            changes.push_back(
                change(int(i), QStringLiteral("基站离线"),
                       QCoreApplication::translate("qelvo::overview", "%1 离线").arg(shownName(d)), true));
            m_roster.setState(int(i), DeviceState::Offline);
        }
    }

    // The check of the terminals waits for the operator: a refresh, a write or a download runs
    // discoveries of its own, and answers to both would be taken for one.
    const bool busy = m_options.operatorBusy && m_options.operatorBusy();
    if (busy)
        m_operatorSeenMs = now;
    if (m_roundPending && now - m_roundStartMs >= m_options.answerGraceMs) {
        m_roundPending = false;
        judgeRound(changes);
    }
    const bool quiet =
        !busy && (m_operatorSeenMs < 0 || now - m_operatorSeenMs >= m_options.quietAfterOperatorMs);
    // An empty roster is checked too: the answers are the venue's terminals, found without a refresh.
    if (m_options.supervisionIntervalS > 0 && !m_roundPending && quiet && now >= m_nextRoundMs) {
        m_ports.get<ports::DeviceLink>().discoverTerminals(nextDiscoverySeq());
        m_roundStartMs = now;
        m_roundPending = true;
        m_nextRoundMs = now + roundMs(m_options.supervisionIntervalS);
    }
    tell(changes);
    m_drift->tick();
    m_roster.flush();
}

void Supervisor::tell(const std::vector<Change>& changes) {
    if (changes.empty())
        return;
    for (const Change& c : changes) {
        const int row = m_roster.indexOf(c.kind, c.serial);
        const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
        m_ports.get<ports::JournalPort>().note(KV_JOURNAL_DEVICE_STATE, d.serial, d.id, c.journal);
    }
    if (!m_notifier)
        return;
    const auto fell = std::count_if(changes.begin(), changes.end(), [](const Change& c) { return c.fell; });
    const auto back = static_cast<qsizetype>(changes.size()) - fell;
    // Many devices falling at once (a switch, a power cut) make one notice, not a screenful.
    if (static_cast<int>(changes.size()) >= m_options.summaryAt) {
        QStringList parts;
        if (fell > 0)
            parts << QCoreApplication::translate("qelvo::overview", "%1 台设备离线").arg(fell);
        if (back > 0)
            parts << QCoreApplication::translate("qelvo::overview", "%1 台设备恢复").arg(back);
        m_notifier->notify(QCoreApplication::translate("qelvo::overview", "设备状态"),
                           parts.join(QCoreApplication::translate("qelvo::overview", "，",
                                                                  "between the parts of a notice")));
        return;
    }
    for (const Change& c : changes)
        m_notifier->notify(c.fell ? QCoreApplication::translate("qelvo::overview", "设备离线")
                                  : QCoreApplication::translate("qelvo::overview", "设备恢复"),
                           c.notice);
}

} // namespace qelvo::venue
