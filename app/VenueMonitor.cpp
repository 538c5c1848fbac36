/*
 * Keeps the known devices of a venue with their states and passes changes on to views, journal,
 * notifier and stored roster. Relayed reports go through reported() and heard(), which update a
 * row and mark it; tick() finds silent devices, runs the terminal checks, tells the changes and
 * stores marked rows; publish() checks the venue for problems and emits the signals. Row numbers
 * tie m_devices, m_rows, m_returns and the changed range together, so a removal must correct them
 * all. Rows from m_published on exist but have not been announced.
 */
#include "app/VenueMonitor.h"

#include "device/DiscoverySeq.h"
#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/RosterPort.h"
#include "venue/ServedTables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

namespace qelvo {

namespace {

// Publishing is coalesced: a burst of 3000 reports reaches the views as one change.
constexpr int kPublishDelayMs = 100;

// The kind goes in front, so a base station and a terminal with the same serial get separate rows.
QByteArray rowKey(int kind, const QByteArray& serial) {
    QByteArray key;
    key.reserve(serial.size() + 1);
    key.append(char(kind));
    key.append(serial);
    return key;
}

// A serial that fills its field has no terminating zero, so the length is bounded by max.
QByteArray serialBytes(const char* serial, std::size_t max) {
    return QByteArray(serial, static_cast<qsizetype>(strnlen(serial, max)));
}

void takeBs(OverviewDevice& d, const BsCfg& cfg) {
    d.channel = static_cast<int>(cfg.Channel);
    d.password = cfg.CommPassword;
    d.bs = cfg;
    d.hasRecord = true;
}

// The ID decides the kind: from HandsetIdMin on it is a handset, below that a desktop unit. A
// terminal given a new ID can therefore change kind with its next report.
void takeTerminal(OverviewDevice& d, const TerminalCfg& cfg) {
    d.id = static_cast<int>(cfg.Id);
    d.idText = QString::number(d.id);
    d.kind = d.id >= ranges::HandsetIdMin ? venue::DeviceKind::Handset : venue::DeviceKind::Desktop;
    d.nameBytes = serialBytes(cfg.UserName, sizeof cfg.UserName);
    d.name = text::fromDevice(d.nameBytes);
    d.channel = cfg.Channel;
    d.password = cfg.CommPassword;
    // Cleared first, because a report replaces the earlier one: tables no longer listed must go.
    d.servedTables.clear();
    d.servesAll = false;
    if (d.kind == venue::DeviceKind::Handset) {
        for (const auto* list : {cfg.PriorityTables, cfg.SecondaryTables})
            for (int i = 0; i < TERMINAL_TABLE_LIST_SIZE; ++i) {
                // A 0 is an empty slot, and the serve-all mark sets the flag instead of being
                // stored. Slots 5, 0 and SERVE_ALL_TABLES give the table 5 and servesAll. A table
                // in both lists is entered twice.
                if (list[i] == SERVE_ALL_TABLES)
                    d.servesAll = true;
                else if (list[i] != 0)
                    d.servedTables.push_back(list[i]);
            }
    }
    d.terminal = cfg;
    d.hasRecord = true;
}

// Restarting counts as answering, so a base station that reboots after a write does not lower the
// online count.
bool answering(DeviceState state) {
    return state == DeviceState::Online || state == DeviceState::Restarting;
}

// For the checks, a terminal that missed one check still serves its tables.
bool present(DeviceState state) {
    return state != DeviceState::Offline;
}

} // namespace

QString stateText(DeviceState state) {
    switch (state) {
    case DeviceState::Online:
        return QCoreApplication::translate("qelvo::overview", "在线");
    case DeviceState::Offline:
        return QCoreApplication::translate("qelvo::overview", "离线");
    case DeviceState::Restarting:
        return QCoreApplication::translate("qelvo::overview", "重启中");
    case DeviceState::NoAnswer:
        return QCoreApplication::translate("qelvo::overview", "未响应");
    }
    return {};
}

// Both timers are set up here, but the tick runs only after start(). The first terminal check is
// due firstRoundMs from construction, not from start().
VenueMonitor::VenueMonitor(Needs ports, Notifier* notifier, Options options, QObject* parent)
    : QObject(parent), m_ports(ports), m_notifier(notifier), m_options(std::move(options)),
      m_tick(new QTimer(this)), m_publishTimer(new QTimer(this)) {
    m_tick->setInterval(TickMs);
    connect(m_tick, &QTimer::timeout, this, &VenueMonitor::tick);
    m_publishTimer->setSingleShot(true);
    m_publishTimer->setInterval(kPublishDelayMs);
    connect(m_publishTimer, &QTimer::timeout, this, &VenueMonitor::publish);
    m_nextRoundMs = nowMs() + m_options.firstRoundMs;
}

VenueMonitor::~VenueMonitor() = default;

// A steady clock for measuring intervals: setting the system time neither makes devices fall
// silent nor delays a check. Times that are stored or shown come from wallNow(), in seconds.
// Either clock can be replaced through the options.
qint64 VenueMonitor::nowMs() const {
    return m_options.nowMs ? m_options.nowMs() : QDeadlineTimer::current().deadline();
}

qint64 VenueMonitor::wallNow() const {
    return m_options.wallS ? m_options.wallS() : QDateTime::currentSecsSinceEpoch();
}

void VenueMonitor::start() {
    m_tick->start();
}

// Merges the stored roster into the rows. It may run again later, since rowFor() finds rows that
// exist already. A failed read still uses and publishes the devices that came with it, then
// returns false with the reason.
bool VenueMonitor::loadRoster(QString* error, int* devicesRead) {
    const ports::Result<std::vector<ports::RosterDevice>> read =
        m_ports.get<ports::RosterPort>().readRoster();
    int devices = 0;
    for (const ports::RosterDevice& r : read.value) {
        const QByteArray serial = r.serial.left(HW_SERIAL_MAX_CHARS);
        // Entries without a serial or of an unknown kind are skipped and not counted in
        // devicesRead.
        if (serial.isEmpty() || (r.kind != KV_ROSTER_BASE_STATION && r.kind != KV_ROSTER_TERMINAL))
            continue;
        ++devices;
        const int row = rowFor(r.kind, serial);
        OverviewDevice& d = m_devices[static_cast<std::size_t>(row)];
        // Read again (after the file was rebuilt), a device heard meanwhile keeps what it said.
        if (d.heardThisRun) {
            // The earlier first-heard time wins. The mark makes the next flush() store the row,
            // which a rebuilt file may lack.
            d.firstHeard = std::min(d.firstHeard, qint64(r.firstHeard));
            d.dirty = true;
            continue;
        }
        // The record as it was last reported gives channel, password, name and tables.
        const venue::KnownDevice known = venue::knownDevice(r);
        if (known.hasRecord && known.kind == venue::DeviceKind::BaseStation) {
            takeBs(d, known.bs);
        } else if (known.hasRecord) {
            // A terminal without a record still has its ID and kind; a base station without one
            // has just its serial.
            takeTerminal(d, known.terminal);
        } else if (r.kind == KV_ROSTER_TERMINAL) {
            d.id = r.deviceId;
            d.idText = QString::number(d.id);
            d.kind = known.kind;
        }
        d.firstHeard = r.firstHeard;
        // Both times start equal, so heard() measures its minute from what the file holds.
        // heardThisRun stays false: tick() does not judge a loaded device until it has been heard.
        d.lastHeard = d.storedLastHeard = r.lastHeard;
        d.dirty = false;
    }
    if (devicesRead)
        *devicesRead = devices;
    // What was read is shown even when part of the roster could not be.
    publish();
    if (!read.ok()) {
        if (error)
            *error = read.status.detail;
        return false;
    }
    return true;
}

// The pointer goes into m_replacements, which publish() replaces, so it must not be kept past the
// next publish.
const venue::Replacement* VenueMonitor::replacementOf(const QByteArray& serial) const {
    const auto it = std::find_if(m_replacements.begin(), m_replacements.end(),
                                 [&](const venue::Replacement& r) { return r.serial == serial; });
    return it == m_replacements.end() ? nullptr : &*it;
}

int VenueMonitor::indexOf(int kind, const QByteArray& serial) const {
    return m_rows.value(rowKey(kind, serial), -1);
}

// Finds the row or appends one. As this may grow m_devices, take references to its entries after
// the call, as the callers here do.
int VenueMonitor::rowFor(int kind, const QByteArray& serial) {
    const QByteArray key = rowKey(kind, serial);
    if (const auto it = m_rows.constFind(key); it != m_rows.constEnd())
        return *it;
    OverviewDevice d;
    // A new terminal counts as a desktop unit until a record or the stored entry gives its real
    // kind.
    d.kind = kind == KV_ROSTER_BASE_STATION ? venue::DeviceKind::BaseStation : venue::DeviceKind::Desktop;
    d.serial = serial;
    d.serialText = text::serialToScreen(serial);
    d.firstHeard = wallNow();
    m_devices.push_back(std::move(d));
    const int row = static_cast<int>(m_devices.size()) - 1;
    m_rows.insert(key, row);
    schedulePublish();
    return row;
}

// Widens one range that covers the changed rows: touching 4 and then 9 announces 4 to 9, with
// those between. A first row of -1 means nothing changed. Rows not yet published are left out, as
// rowsAppended will bring them whole.
void VenueMonitor::touch(int row) {
    if (row < m_published) {
        m_changedFirst = m_changedFirst < 0 ? row : std::min(m_changedFirst, row);
        m_changedLast = std::max(m_changedLast, row);
    }
    schedulePublish();
}

// A running timer is not started again. Otherwise a steady stream of reports would keep pushing
// the publish back; this way it comes about 100 ms after the first change.
void VenueMonitor::schedulePublish() {
    if (!m_publishTimer->isActive())
        m_publishTimer->start();
}

void VenueMonitor::heard(int row) {
    OverviewDevice& d = m_devices[static_cast<std::size_t>(row)];
    // Must be read before the lines below overwrite both fields. A device known just from the file
    // is not a return when it is first heard.
    const bool cameBack = d.heardThisRun && d.state == DeviceState::Offline;
    d.heardThisRun = true;
    d.heardMs = nowMs();
    d.lastHeard = wallNow();
    d.missedRounds = 0;
    d.state = DeviceState::Online;
    // The roster keeps last-heard to the minute: a base station announcing every second does not
    // rewrite its row every second.
    if (d.lastHeard - d.storedLastHeard >= 60)
        d.dirty = true;
    // Told at the next tick with the falls: a venue coming back after a power cut is one notice.
    if (cameBack)
        m_returns.push_back({row, QStringLiteral("恢复"),
                             QCoreApplication::translate("qelvo::overview", "%1 恢复").arg(shownName(d)),
                             false});
    touch(row);
}

// Applies a report through take and compares the record's bytes before and after. An earlier mark
// is kept, so an unchanged report cannot cancel a change that still waits to be stored.
void VenueMonitor::reported(int row, const std::function<void(OverviewDevice&)>& take) {
    OverviewDevice& d = m_devices[static_cast<std::size_t>(row)];
    const QByteArray before = venue::recordBytes(d);
    take(d);
    // Only a record that changed is written to the roster again.
    d.dirty = d.dirty || before != venue::recordBytes(d);
    heard(row);
}

// The serial is the row's key, so a report without one cannot be placed and is dropped.
void VenueMonitor::bsReported(const QByteArray& serial, const BsCfg& cfg) {
    if (serial.isEmpty())
        return;
    const int row = rowFor(KV_ROSTER_BASE_STATION, serial);
    reported(row, [&cfg](OverviewDevice& d) { takeBs(d, cfg); });
}

void VenueMonitor::terminalReported(const TerminalCfg& cfg) {
    const QByteArray serial = serialBytes(cfg.Serial, sizeof cfg.Serial);
    if (serial.isEmpty())
        return;
    const int row = rowFor(KV_ROSTER_TERMINAL, serial);
    reported(row, [&cfg](OverviewDevice& d) { takeTerminal(d, cfg); });
}

void VenueMonitor::deviceGone(int kind, const QByteArray& serial) {
    // A terminal takes a write without restarting: its answers, or the checks, say how it is. A base
    // station's removal comes only once its write went out, and only one that was answering took it.
    const int row = indexOf(kind, serial);
    if (row < 0 || kind != KV_ROSTER_BASE_STATION)
        return;
    OverviewDevice& d = m_devices[static_cast<std::size_t>(row)];
    // A base station that is offline or not answering keeps its state instead of seeming to
    // restart.
    if (!answering(d.state))
        return;
    d.state = DeviceState::Restarting;
    // tick() counts restartMs from here. A report within that time sets the state back to Online
    // through heard().
    d.restartingMs = nowMs();
    touch(row);
}

// Calling this again while subscribed does nothing, so reports are not taken twice.
void VenueMonitor::listenToRelay() {
    if (!m_relay.active())
        m_relay =
            relay::subscribe([this](relay::List list, const RelayedItem& item) { relayed(list, item); });
}

void VenueMonitor::relayed(relay::List list, const RelayedItem& item) {
    switch (item.kind()) {
    case RelayedItem::Kind::BsReport:
        bsReported(item.serial(), item.bs());
        break;
    case RelayedItem::Kind::TerminalReport:
        terminalReported(item.terminal());
        break;
    case RelayedItem::Kind::Gone:
        // The kind comes from the list the item was removed from.
        deviceGone(list == relay::List::BaseStations ? KV_ROSTER_BASE_STATION : KV_ROSTER_TERMINAL,
                   item.serial());
        break;
    }
}

// No row changes here, but the venue checks in publish() read the book and may now find other
// problems.
void VenueMonitor::setBook(std::vector<venue::BookEntry> book) {
    m_book = std::move(book);
    schedulePublish();
}

// The name in the operator's language, for notices; the journal takes deviceName().
QString VenueMonitor::shownName(const OverviewDevice& d) const {
    switch (d.kind) {
    case venue::DeviceKind::BaseStation:
        return QCoreApplication::translate("qelvo::overview", "基站 %1").arg(d.serialText);
    case venue::DeviceKind::Desktop:
        return QCoreApplication::translate("qelvo::overview", "桌面机 %1").arg(d.id);
    case venue::DeviceKind::Handset:
        return QCoreApplication::translate("qelvo::overview", "手持机 %1").arg(d.id);
    }
    return {};
}

// The journal keeps the source language whatever the operator reads.
QString VenueMonitor::deviceName(const OverviewDevice& d) const {
    switch (d.kind) {
    case venue::DeviceKind::BaseStation:
        return QStringLiteral("基站 %1").arg(d.serialText);
    case venue::DeviceKind::Desktop:
        return QStringLiteral("桌面机 %1").arg(d.id);
    case venue::DeviceKind::Handset:
        return QStringLiteral("手持机 %1").arg(d.id);
    }
    return {};
}

// Judges the check that began at m_roundStartMs. Anything heard since then counts as an answer. A
// first miss gives NoAnswer, a second in a row Offline, and heard() sets the count back to 0.
void VenueMonitor::judgeRound(std::vector<Change>& changes) {
    // Two checks in a row without an answer make a terminal offline: one lost datagram does not.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        OverviewDevice& d = m_devices[i];
        // Base stations are left to the silence test in tick(). Skipping devices that are already
        // offline keeps a fall from being told again after each check.
        if (d.kind == venue::DeviceKind::BaseStation || !d.heardThisRun || d.state == DeviceState::Offline ||
            d.heardMs >= m_roundStartMs)
            continue;
        ++d.missedRounds;
        d.state = d.missedRounds >= 2 ? DeviceState::Offline : DeviceState::NoAnswer;
        if (d.state == DeviceState::Offline)
            changes.push_back({int(i), QStringLiteral("%1 未响应").arg(deviceName(d)),
                               QCoreApplication::translate("qelvo::overview", "%1 未响应").arg(shownName(d)),
                               true});
        touch(int(i));
    }
}

// Runs in a fixed order: restarts and silences, the verdict on an open check, the start of a new
// one, then notices and storage. A change found in any of the first steps is told in the same
// tick.
void VenueMonitor::tick() {
    const qint64 now = nowMs();
    std::vector<Change> changes;
    // Takes over the returns collected by heard() and leaves that list empty, so each is told
    // once.
    changes.swap(m_returns);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        OverviewDevice& d = m_devices[i];
        if (!d.heardThisRun)
            continue;
        // Waiting for the restart to run out spares the operator an offline notice for each write
        // that succeeds.
        if (d.state == DeviceState::Restarting && now - d.restartingMs >= m_options.restartMs) {
            d.state = DeviceState::Offline;
            changes.push_back(
                {int(i), QStringLiteral("基站离线"),
                 QCoreApplication::translate("qelvo::overview", "%1 重启后未恢复").arg(shownName(d)), true});
            touch(int(i));
        } else if (d.kind == venue::DeviceKind::BaseStation && d.state == DeviceState::Online &&
                   now - d.heardMs >= m_options.bsSilenceMs) {
            d.state = DeviceState::Offline;
            changes.push_back({int(i), QStringLiteral("基站离线"),
                               QCoreApplication::translate("qelvo::overview", "%1 离线").arg(shownName(d)),
                               true});
            touch(int(i));
        }
    }

    // The check of the terminals waits for the operator: a refresh, a write or a download runs
    // discoveries of its own, and answers to both would be taken for one.
    const bool busy = m_options.operatorBusy && m_options.operatorBusy();
    if (busy)
        m_operatorSeenMs = now;
    // An open check is judged even while the operator is busy; only the start of a new one waits.
    if (m_roundPending && now - m_roundStartMs >= m_options.answerGraceMs) {
        m_roundPending = false;
        judgeRound(changes);
    }
    // A negative m_operatorSeenMs means the operator was never seen busy. With a quiet time of
    // 5000, an operator last busy at 10000 holds checks back until 15000.
    const bool quiet =
        !busy && (m_operatorSeenMs < 0 || now - m_operatorSeenMs >= m_options.quietAfterOperatorMs);
    // An interval of 0 turns the checks off. A new one must not start while another is open, or it
    // would move the start time the answers are measured against.
    if (m_options.supervisionIntervalS > 0 && !m_roundPending && quiet && now >= m_nextRoundMs) {
        const bool anyKnown = std::any_of(m_devices.begin(), m_devices.end(), [](const OverviewDevice& d) {
            return d.kind != venue::DeviceKind::BaseStation;
        });
        // Without a known terminal nothing is sent, yet the next check is still put off by a full
        // interval.
        if (anyKnown) {
            m_ports.get<ports::DeviceLink>().discoverTerminals(nextDiscoverySeq());
            m_roundStartMs = now;
            m_roundPending = true;
        }
        // The cast keeps the product out of int, which 2147484 seconds in milliseconds would
        // already overflow.
        m_nextRoundMs = now + qint64(m_options.supervisionIntervalS) * 1000;
    }
    tell(changes);
    flush();
}

// Each change gets its own journal note, even where the notices are summed up or there is no
// notifier.
void VenueMonitor::tell(const std::vector<Change>& changes) {
    if (changes.empty())
        return;
    for (const Change& c : changes) {
        const OverviewDevice& d = m_devices[static_cast<std::size_t>(c.row)];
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

// Writes the marked devices in one batch. True means nothing is left to store, also when there was
// nothing to begin with; after a failure the marks stay and the next tick tries again.
bool VenueMonitor::flush() {
    std::vector<ports::RosterDevice> batch;
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const OverviewDevice& d = m_devices[i];
        if (!d.dirty)
            continue;
        batch.push_back({venue::rosterKind(d), d.serial, d.id, d.nameBytes, venue::recordBytes(d),
                         d.firstHeard, d.lastHeard});
        rows.push_back(i);
    }
    if (batch.empty())
        return true;
    const ports::Status stored = m_ports.get<ports::RosterPort>().writeRoster(batch);
    // Another console writing the same file: the devices stay marked and go with the next tick.
    if (stored.failure == ports::Failure::Busy)
        return false;
    if (!stored.ok()) {
        // The first failure is signalled and later ones are not, since a lasting fault would
        // otherwise be told at each tick.
        if (!m_rosterFailureTold) {
            m_rosterFailureTold = true;
            emit rosterFailed(stored.detail);
        }
        return false;
    }
    // Only after the write succeeded are the marks taken off, and only from the rows that were in
    // the batch.
    for (std::size_t i : rows) {
        m_devices[i].dirty = false;
        m_devices[i].storedLastHeard = m_devices[i].lastHeard;
    }
    return true;
}

// Removes a device from the file and then from memory, so a failed removal leaves the row as it
// was. An unknown device counts as removed.
bool VenueMonitor::remove(int kind, const QByteArray& serial, QString* error) {
    const int row = indexOf(kind, serial);
    if (row < 0)
        return true;
    if (const ports::Status removed = m_ports.get<ports::RosterPort>().removeFromRoster(kind, serial);
        !removed.ok()) {
        if (error)
            *error = removed.detail;
        return false;
    }
    // Announces waiting rows and changes first. The row is then sure to be one the views know, and
    // no changed range is left over whose numbers would shift.
    publish();
    emit rowAboutToBeRemoved(row);
    // Returns still waiting hold row numbers: those of the removed device go, and those behind it
    // move up. With row 4 removed, a return at 6 becomes 5.
    m_returns.erase(
        std::remove_if(m_returns.begin(), m_returns.end(), [row](const Change& c) { return c.row == row; }),
        m_returns.end());
    for (Change& c : m_returns)
        c.row -= c.row > row;
    m_devices.erase(m_devices.begin() + row);
    // The rows behind the removed one have new numbers, so the lookup is built afresh.
    m_rows.clear();
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        m_rows.insert(rowKey(venue::rosterKind(m_devices[i]), m_devices[i].serial), int(i));
    // Lowered before the signal, so a listener that asks for the count gets the new one.
    --m_published;
    emit rowRemoved(row);
    // Without this device the checks may judge others differently, for example where two were in
    // conflict.
    publish();
    return true;
}

// Runs the venue checks, gives each device its problem text, counts, and then emits changed rows
// before appended ones. The state is updated before each signal, so listeners read values that
// agree with it.
void VenueMonitor::publish() {
    // A direct call does the work of a waiting one, so that one is dropped.
    m_publishTimer->stop();
    venue::Venue v;
    v.devices.reserve(m_devices.size());
    for (const OverviewDevice& d : m_devices)
        v.devices.push_back({d.kind, d.serial, d.id, d.name, d.channel, d.password, present(d.state),
                             d.servedTables, d.servesAll, d.firstHeard, d.lastHeard,
                             d.hasRecord && d.kind != venue::DeviceKind::BaseStation});
    v.book = m_book;
    m_problems = venue::checkVenue(v);
    m_replacements = venue::replacedUnits(v);

    QHash<QByteArray, QString> problemOf;
    for (const venue::Problem& p : m_problems)
        for (const QByteArray& serial : p.serials) {
            // A device named in several problems gets their texts joined with "；" in the order
            // found.
            QString& text = problemOf[serial];
            text = text.isEmpty() ? p.text : text + QStringLiteral("；") + p.text;
        }
    VenueCounts counts;
    counts.problems = static_cast<int>(m_problems.size());
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        OverviewDevice& d = m_devices[i];
        QString problem = problemOf.value(d.serial);
        // Only a text that differs marks the row; otherwise each publish would redraw the rows
        // with problems.
        if (problem != d.problem) {
            d.problem = std::move(problem);
            touch(int(i));
        }
        const bool online = answering(d.state);
        switch (d.kind) {
        case venue::DeviceKind::BaseStation:
            ++counts.bsKnown;
            counts.bsOnline += online;
            break;
        case venue::DeviceKind::Desktop:
            ++counts.desktopKnown;
            counts.desktopOnline += online;
            break;
        case venue::DeviceKind::Handset:
            ++counts.handsetKnown;
            counts.handsetOnline += online;
            break;
        }
        // Devices offline since before this run are not counted, so the warning is about those
        // that fell while being watched.
        counts.fallen += d.heardThisRun && d.state == DeviceState::Offline;
    }
    // touch() above may have started the timer again, though its changes are announced right
    // below. Left running, it would cause a needless second pass.
    m_publishTimer->stop();

    const int rows = static_cast<int>(m_devices.size());
    if (m_changedFirst >= 0) {
        // The range is copied and reset before the signal, so a row touched by a listener starts a
        // new range instead of being lost.
        const int first = m_changedFirst, last = std::min(m_changedLast, m_published - 1);
        m_changedFirst = m_changedLast = -1;
        if (first <= last)
            emit rowsChanged(first, last);
    }
    if (rows > m_published) {
        const int first = m_published;
        // Raised before the signal, so listeners already find the new rows published.
        m_published = rows;
        emit rowsAppended(first, rows - 1);
    }
    // The structs are compared byte by byte, so VenueCounts must stay plain numbers without
    // padding between them.
    const bool countsDiffer = std::memcmp(&counts, &m_counts, sizeof counts) != 0;
    m_counts = counts;
    if (countsDiffer)
        emit countsChanged();
}

} // namespace qelvo
