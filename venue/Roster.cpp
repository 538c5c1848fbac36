/*
 * Keeps one row per device in memory, fed by the stored roster, by relayed reports and by
 * judgements of state from outside, and turns the rows into the problems and counts the views
 * show. A change goes into m_devices at once and is marked through touch(); publish() then runs
 * the checks and emits the row signals, either called directly or when the timer fires. A device
 * is addressed by its row, which m_rows finds from kind and serial, so a removal renumbers the
 * later rows. Writing back is separate: rows carry a dirty mark until flush() has stored them.
 */
#include "venue/Roster.h"

#include "venue/Supervisor.h"

#include "device/TextRules.h"
#include "venue/BookChanges.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace qelvo::venue {

namespace {

// Publishing is coalesced: a burst of 3000 reports reaches the views as one change.
constexpr int kPublishDelayMs = 100;

// The row shows what its device's record says; first and last heard stay the row's.
void take(RosterEntry& d, const KnownDevice& known) {
    const qint64 firstHeard = d.known.firstHeard, lastHeard = d.known.lastHeard;
    d.known = known;
    // The row's own serial wins over the record's: loadRoster() may have cut it to the maximum
    // length, and m_rows is keyed with the row's.
    d.known.serial = d.serial;
    d.known.firstHeard = firstHeard;
    d.known.lastHeard = lastHeard;
    // rowFor() starts a terminal as Desktop; the record's kind replaces that, and publish() counts
    // desktops and handsets by it.
    d.venueKind = known.kind;
    if (d.kind == KV_ROSTER_TERMINAL) {
        d.id = known.id;
        d.idText = QString::number(d.id);
        d.name = nameOf(known);
    }
    d.channel = channelOf(known);
    d.password = passwordOf(known);
    const ServedBy served = servedBy(known);
    d.servedTables = served.tables;
    d.servesAll = served.all;
}

// Compares the raw bytes of the record that belongs to the kind, so even a difference no dialog
// would show counts as a change. For reported() that costs one more roster write, while a missed
// difference would leave an old record stored.
bool sameRecord(const KnownDevice& a, const KnownDevice& b) {
    if (a.hasRecord != b.hasRecord)
        return false;
    return a.kind == DeviceKind::BaseStation ? std::memcmp(&a.bs, &b.bs, sizeof a.bs) == 0
                                             : std::memcmp(&a.terminal, &b.terminal, sizeof a.terminal) == 0;
}

// Used for the online counts. A restarting device still counts as online, one in NoAnswer does
// not, which is stricter than present() below.
bool answering(DeviceState state) {
    return state == DeviceState::Online || state == DeviceState::Restarting;
}

// For the checks, a terminal that missed one check still serves its tables; one not yet checked
// is told to them apart.
bool present(DeviceState state) {
    return state != DeviceState::Offline && state != DeviceState::Unconfirmed;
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
    case DeviceState::Unconfirmed:
        return QCoreApplication::translate("qelvo::overview", "未确认");
    }
    // Reached only by a value outside the enum. With no default label in the switch, a compiler
    // can warn when a new state has no text here.
    return {};
}

// The kind goes in front as one byte, so a base station and a terminal with the same serial get
// different keys and separate rows.
QByteArray rosterKey(int kind, const QByteArray& serial) {
    QByteArray key;
    key.reserve(serial.size() + 1);
    key.append(char(kind));
    key.append(serial);
    return key;
}

BookEntry bookEntry(int id, const QByteArray& name) {
    return {id, text::fromDevice(name)};
}

std::vector<BookEntry> bookForChecks(const std::vector<ports::BookEntry>& entries) {
    std::vector<BookEntry> book;
    book.reserve(entries.size());
    for (const ports::BookEntry& entry : entries)
        book.push_back(bookEntry(entry.id, entry.name));
    return book;
}

Roster::Roster(ports::RosterPort& roster, std::function<qint64()> wallS, QObject* parent)
    : QObject(parent), m_roster(roster), m_wallS(std::move(wallS)), m_publishTimer(new QTimer(this)) {
    // A single shot that schedulePublish() does not restart while it runs: the first change of a
    // burst sets the deadline. Changes at 0, 40 and 90 ms are published together at about 100 ms.
    m_publishTimer->setSingleShot(true);
    m_publishTimer->setInterval(kPublishDelayMs);
    connect(m_publishTimer, &QTimer::timeout, this, &Roster::publish);
}

Roster::~Roster() = default;

qint64 Roster::wallNow() const {
    return m_wallS ? m_wallS() : QDateTime::currentSecsSinceEpoch();
}

// Fills rows from the store without dropping any that are already there, so it can run again in
// the middle of a run. On a partial read the devices that did arrive are taken and shown, and only
// then is the failure returned.
bool Roster::loadRoster(QString* error, int* devicesRead) {
    const ports::Result<std::vector<ports::RosterDevice>> read = m_roster.readRoster();
    int devices = 0;
    for (const ports::RosterDevice& r : read.value) {
        const QByteArray serial = r.serial.left(HW_SERIAL_MAX_CHARS);
        // An entry without a serial cannot be keyed, and one of another kind has no column in the
        // counts; neither is included in devicesRead.
        if (serial.isEmpty() || (r.kind != KV_ROSTER_BASE_STATION && r.kind != KV_ROSTER_TERMINAL))
            continue;
        ++devices;
        const int row = rowFor(r.kind, serial);
        RosterEntry& d = m_devices[static_cast<std::size_t>(row)];
        // Read again (after the file was rebuilt), a device heard meanwhile keeps what it said.
        if (d.heardThisRun) {
            // The stored time can only move first heard back: with 500 in the file and 900 in
            // memory, 500 is kept. The row is marked dirty so that the next flush() stores the
            // newer record.
            d.known.firstHeard = std::min(d.known.firstHeard, qint64(r.firstHeard));
            d.dirty = true;
            continue;
        }
        // The record as it was last reported gives channel, password, name and tables.
        take(d, knownDevice(r));
        d.state = DeviceState::Unconfirmed;
        d.known.firstHeard = r.firstHeard;
        // storedLastHeard mirrors the store; reported() measures from it whether last heard is due
        // for another write.
        d.known.lastHeard = d.storedLastHeard = r.lastHeard;
        d.dirty = false;
    }
    if (devicesRead)
        *devicesRead = devices;
    // What was read is shown even when part of the roster could not be.
    publish();
    if (!read.ok()) {
        if (error)
            *error = storeReasonText(read.status);
        return false;
    }
    return true;
}

// The pointer leads into m_replacements, which publish() assigns anew, so it must not be kept
// across a publish.
const Replacement* Roster::replacementOf(const QByteArray& serial) const {
    const auto it = std::find_if(m_replacements.begin(), m_replacements.end(),
                                 [&](const Replacement& r) { return r.serial == serial; });
    return it == m_replacements.end() ? nullptr : &*it;
}

int Roster::indexOf(int kind, const QByteArray& serial) const {
    return m_rows.value(rosterKey(kind, serial), -1);
}

// Finds the row or appends a new one. Appending may move the elements of m_devices, so a reference
// to an entry has to be taken after this call, as loadRoster() and reported() do.
int Roster::rowFor(int kind, const QByteArray& serial) {
    const QByteArray key = rosterKey(kind, serial);
    if (const auto it = m_rows.constFind(key); it != m_rows.constEnd())
        return *it;
    RosterEntry d;
    d.kind = kind;
    d.venueKind = kind == KV_ROSTER_BASE_STATION ? DeviceKind::BaseStation : DeviceKind::Desktop;
    d.serial = serial;
    d.serialText = text::serialToScreen(serial);
    d.known.kind = d.venueKind;
    d.known.serial = serial;
    d.known.firstHeard = wallNow();
    m_devices.push_back(std::move(d));
    const int row = static_cast<int>(m_devices.size()) - 1;
    m_rows.insert(key, row);
    schedulePublish();
    return row;
}

// Widens one range instead of keeping a list: touching rows 3 and 40 reports 3 to 40 as changed. A
// row the views do not know yet is left out, because rowsAppended will bring it with its current
// content.
void Roster::touch(int row) {
    if (row < m_published) {
        m_changedFirst = m_changedFirst < 0 ? row : std::min(m_changedFirst, row);
        m_changedLast = std::max(m_changedLast, row);
    }
    schedulePublish();
}

void Roster::schedulePublish() {
    if (!m_publishTimer->isActive())
        m_publishTimer->start();
}

void Roster::setState(int row, DeviceState state) {
    m_devices[static_cast<std::size_t>(row)].state = state;
    touch(row);
}

void Roster::setDrift(int row, std::optional<Drift> drift) {
    m_devices[static_cast<std::size_t>(row)].drift = std::move(drift);
    touch(row);
}

// The order matters here: take() overwrites the old record, so the comparison and the copy of the
// previous one come first, and cameBack is worked out before heardThisRun and state are set.
void Roster::reported(int row, const KnownDevice& known) {
    RosterEntry& d = m_devices[static_cast<std::size_t>(row)];
    // Only a record that changed is written to the roster again.
    d.dirty = d.dirty || !sameRecord(d.known, known);
    const KnownDevice previous = d.known;
    take(d, known);
    const bool changed = !settingChanges(previous, d.known).empty();
    // A device that was only read from the roster, or is new, does not count as having come back,
    // since heardThisRun is still false.
    const bool cameBack = d.heardThisRun && d.state == DeviceState::Offline;
    d.heardThisRun = true;
    d.known.lastHeard = wallNow();
    d.state = DeviceState::Online;
    // The roster keeps last-heard to the minute: a base station announcing every second does not
    // rewrite its row every second.
    if (d.known.lastHeard - d.storedLastHeard >= 60)
        d.dirty = true;
    touch(row);
    if (changed)
        emit settingsChanged(row, previous);
    emit heard(row, cameBack);
}

void Roster::bsReported(const QByteArray& serial, const BsCfg& cfg) {
    if (serial.isEmpty())
        return;
    // The row kind comes from the kind of report, while the record itself is converted by
    // reportedStation().
    reported(rowFor(KV_ROSTER_BASE_STATION, serial), reportedStation(serial, cfg));
}

void Roster::terminalReported(const TerminalCfg& cfg) {
    const KnownDevice known = reportedTerminal(cfg);
    if (known.serial.isEmpty())
        return;
    reported(rowFor(KV_ROSTER_TERMINAL, known.serial), known);
}

// Calling it again while the subscription is active does nothing, so a report is not taken twice.
void Roster::listenToRelay() {
    if (!m_relay.active())
        m_relay =
            relay::subscribe([this](relay::List list, const RelayedItem& item) { relayed(list, item); });
}

void Roster::relayed(relay::List list, const RelayedItem& item) {
    switch (item.kind()) {
    case RelayedItem::Kind::BsReport:
        bsReported(item.serial(), item.bs());
        break;
    case RelayedItem::Kind::TerminalReport:
        terminalReported(item.terminal());
        break;
    case RelayedItem::Kind::Gone:
        // The row is not removed here. The request is passed on as a signal, and the list it came
        // from is what tells a base station from a terminal.
        emit goneRequested(list == relay::List::BaseStations ? KV_ROSTER_BASE_STATION : KV_ROSTER_TERMINAL,
                           item.serial());
        break;
    }
}

void Roster::setBook(std::vector<BookEntry> book) {
    m_book = std::move(book);
    schedulePublish();
}

// Collects the dirty rows and remembers their indexes, so that the marks are cleared only after
// the store has accepted the batch. With nothing dirty it succeeds without touching the store.
bool Roster::flush() {
    std::vector<ports::RosterDevice> batch;
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const RosterEntry& d = m_devices[i];
        if (!d.dirty)
            continue;
        ports::RosterDevice row = rosterRow(d.known);
        // The store is keyed by the row's KvRosterKind, so that value is set explicitly over
        // whatever rosterRow() filled in.
        row.kind = d.kind;
        batch.push_back(std::move(row));
        rows.push_back(i);
    }
    if (batch.empty())
        return true;
    const ports::Status stored = m_roster.writeRoster(batch);
    // Another console writing the same file: the devices stay marked and go with the next tick.
    if (stored.failure == ports::Failure::Busy)
        return false;
    if (!stored.ok()) {
        // The flag is never reset, so a store that keeps refusing raises one signal, although each
        // later flush() still returns false and tries the rows again.
        if (!m_rosterFailureTold) {
            m_rosterFailureTold = true;
            emit rosterFailed(storeReasonText(stored));
        }
        return false;
    }
    for (std::size_t i : rows) {
        m_devices[i].dirty = false;
        m_devices[i].storedLastHeard = m_devices[i].known.lastHeard;
    }
    return true;
}

// The store goes first: if it refuses, memory and views stay as they were. A device that has no
// row counts as removed already.
bool Roster::remove(int kind, const QByteArray& serial, QString* error) {
    const int row = indexOf(kind, serial);
    if (row < 0)
        return true;
    if (const ports::Status removed = m_roster.removeFromRoster(kind, serial); !removed.ok()) {
        if (error)
            *error = storeReasonText(removed);
        return false;
    }
    // Brings the views up to date before the row goes. Afterwards m_published equals the number of
    // rows, so lowering it by one below is right, and no changed range with old row numbers is
    // left over.
    publish();
    emit rowAboutToBeRemoved(row);
    m_devices.erase(m_devices.begin() + row);
    // Rows behind the removed one move up, for example row 3 becomes row 2, so the whole index is
    // built again.
    m_rows.clear();
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        m_rows.insert(rosterKey(m_devices[i].kind, m_devices[i].serial), int(i));
    --m_published;
    emit rowRemoved(row);
    // The checks run again without the device, since its tables or ID may have decided problems of
    // other rows.
    publish();
    return true;
}

// Runs after publish() has set m_replacements, which it reads. The two passes put the lines of
// devices that do not answer before those of offline ones.
void Roster::appendStateProblems() {
    // A unit replaced by a new one is told by the replacement's line, not as offline.
    QSet<QByteArray> replaced;
    for (const Replacement& r : m_replacements)
        replaced.insert(r.oldSerial);
    for (ProblemKind kind : {ProblemKind::DeviceNoAnswer, ProblemKind::DeviceOffline})
        for (const RosterEntry& d : m_devices) {
            const bool noAnswer = d.state == DeviceState::NoAnswer;
            // In the NoAnswer pass only rows in NoAnswer get through; in the other pass those are
            // skipped and only Offline remains.
            if ((kind == ProblemKind::DeviceNoAnswer) != noAnswer ||
                (!noAnswer && d.state != DeviceState::Offline))
                continue;
            if (d.kind == KV_ROSTER_TERMINAL && replaced.contains(d.serial))
                continue;
            m_problems.push_back(
                {kind,
                 {d.serial},
                 noAnswer ? QCoreApplication::translate("qelvo::overview", "%1 未响应").arg(shownName(d))
                          : QCoreApplication::translate("qelvo::overview", "%1 离线").arg(shownName(d))});
        }
}

// Rebuilds the problems and counts from scratch, then emits rowsChanged, rowsAppended and
// countsChanged in that order. Views therefore read devices(), problems() and counts() in step
// with the signals, except that counts() is updated last.
void Roster::publish() {
    m_publishTimer->stop();
    Venue v;
    v.devices.reserve(m_devices.size());
    for (const RosterEntry& d : m_devices) {
        v.devices.push_back(d.known);
        v.devices.back().online = present(d.state);
        v.devices.back().unconfirmed = d.state == DeviceState::Unconfirmed;
    }
    v.book = m_book;
    // Changes at the devices come first, so that a row's problem column begins with its own.
    m_problems.clear();
    for (const RosterEntry& d : m_devices)
        if (d.drift)
            m_problems.push_back({ProblemKind::ChangedAtDevice,
                                  {d.serial},
                                  QCoreApplication::translate("qelvo::overview", "%1 设备端被改动：%2")
                                      .arg(shownName(d), changesText(d.drift->changes))});
    std::vector<Problem> checked = checkVenue(v);
    m_problems.insert(m_problems.end(), std::make_move_iterator(checked.begin()),
                      std::make_move_iterator(checked.end()));
    m_replacements = replacedUnits(v);
    // Taken before appendStateProblems() adds its lines, so the count covers drift and the checks
    // only.
    const int problemCount = static_cast<int>(m_problems.size());

    // The row's own problem column leaves out its state, which its state column shows.
    QHash<QByteArray, QString> problemOf;
    const QString between = QCoreApplication::translate("qelvo::venue", "；", "between problems");
    for (const Problem& p : m_problems)
        for (const QByteArray& serial : p.serials) {
            QString& text = problemOf[serial];
            text = text.isEmpty() ? p.text : text + between + p.text;
        }
    appendStateProblems();
    VenueCounts counts;
    counts.problems = problemCount;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        RosterEntry& d = m_devices[i];
        QString problem = problemOf.value(d.serial);
        if (problem != d.problem) {
            d.problem = std::move(problem);
            // The range this widens is still sent by the rowsChanged below, in the same publish.
            touch(int(i));
        }
        const bool online = answering(d.state);
        switch (d.venueKind) {
        case DeviceKind::BaseStation:
            ++counts.bsKnown;
            counts.bsOnline += online;
            break;
        case DeviceKind::Desktop:
            ++counts.desktopKnown;
            counts.desktopOnline += online;
            break;
        case DeviceKind::Handset:
            ++counts.handsetKnown;
            counts.handsetOnline += online;
            break;
        }
        // Offline alone is not enough: a device known from the roster but not heard in this run
        // does not count as fallen.
        counts.fallen += d.heardThisRun && d.state == DeviceState::Offline;
        counts.noAnswer += d.state == DeviceState::NoAnswer;
    }
    // touch() in the loop above may have started the timer again, which would only repeat this
    // publish.
    m_publishTimer->stop();

    const int rows = static_cast<int>(m_devices.size());
    if (m_changedFirst >= 0) {
        const int first = m_changedFirst, last = std::min(m_changedLast, m_published - 1);
        // Reset before the signal goes out, so that a slot that touches a row starts a new range
        // which is not wiped afterwards.
        m_changedFirst = m_changedLast = -1;
        if (first <= last)
            emit rowsChanged(first, last);
    }
    if (rows > m_published) {
        const int first = m_published;
        // Raised before the signal, so a slot that asks publishedRows() already gets the new
        // number.
        m_published = rows;
        emit rowsAppended(first, rows - 1);
    }
    // Comparing bytes works because the struct holds nothing but ints, without padding; a member
    // of another type would need a comparison by member.
    const bool countsDiffer = std::memcmp(&counts, &m_counts, sizeof counts) != 0;
    m_counts = counts;
    if (countsDiffer)
        emit countsChanged();
}

} // namespace qelvo::venue
