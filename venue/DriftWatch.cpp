/*
 * Turns settings changes the roster reports into marks, journal entries and notices. A change is
 * only queued when the roster signals it; tick() then judges the queue in two passes, first
 * against this console's own writes and then, for what remains, against the journal. What neither
 * explains is journalled, marked as drift in the roster and held as a text until tell() hands it
 * to the notifier. Without regular ticks nothing is judged or told.
 */
#include "venue/DriftWatch.h"

#include "venue/Supervisor.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <utility>

namespace qelvo::venue {

namespace {

// Starts from like so that the kind matches and only the written record can differ when the result
// is compared with what the device reports.
KnownDevice afterOf(const ports::UndoRecord& undo, const KnownDevice& like) {
    KnownDevice d = like;
    if (like.kind == DeviceKind::BaseStation)
        d.bs = undo.bsAfter;
    else
        d.terminal = undo.terminalAfter;
    return d;
}

} // namespace

DriftWatch::DriftWatch(Roster& roster, ports::JournalPort& journal, Notifier* notifier, int summaryAt,
                       OwnWrites& writes, QObject* parent)
    : QObject(parent), m_roster(roster), m_journal(journal), m_notifier(notifier), m_summaryAt(summaryAt),
      m_writes(writes) {
    connect(&roster, &Roster::settingsChanged, this, &DriftWatch::changed);
}

void DriftWatch::changed(int row, const KnownDevice& previous) {
    const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
    // Several reports before a tick: judged once, against what the device said before the first.
    const auto same = [&](const Pending& p) { return p.kind == d.kind && p.serial == d.serial; };
    // With reports of channel 60 -> 70 -> 60 between two ticks, the kept previous is 60, so tick()
    // finds no change.
    if (std::none_of(m_pending.begin(), m_pending.end(), same))
        m_pending.push_back({d.kind, d.serial, previous});
}

// The result runs parallel to pending, and each device in it must still have a roster row, which
// tick() has checked. If the journal cannot be read, none counts as written and the changes are
// told.
std::vector<bool> DriftWatch::journalledWrites(const std::vector<Pending>& pending) {
    std::vector<bool> written(pending.size(), false);
    // The newest entries: the writes looked for were made since the devices were last heard.
    ports::JournalQuery query;
    query.limit = std::max(500, int(pending.size()) * 3);
    query.changesCut = 1;
    const ports::Result<std::vector<ports::JournalEntry>> page = m_journal.journalPage(query);
    if (!page.ok())
        return written;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const int row = m_roster.indexOf(pending[i].kind, pending[i].serial);
        const KnownDevice& now = m_roster.devices()[static_cast<std::size_t>(row)].known;
        // In seconds, like the entry times below: last heard at 1000 admits entries from 995 on.
        const qint64 since = pending[i].previous.lastHeard - EntrySlackS;
        for (const ports::JournalEntry& e : page.value) {
            if (e.serial != pending[i].serial ||
                (e.action != KV_JOURNAL_BS_WRITE && e.action != KV_JOURNAL_TERMINAL_WRITE))
                continue;
            const QDateTime at = QDateTime::fromString(e.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!at.isValid() || at.toSecsSinceEpoch() < since)
                continue;
            // The entry's new settings must be the reported ones: a person may change the device after.
            const ports::Result<ports::UndoRecord> undo = m_journal.undoRecord(e.id);
            // An entry whose kept values cannot be had also counts as the write. Otherwise an
            // entry that set channel 70 explains a reported 70, but for a reported 80 the search
            // goes on.
            if (!undo.ok() || undo.value.problem != 0 ||
                settingChanges(afterOf(undo.value, now), now).empty()) {
                written[i] = true;
                break;
            }
        }
    }
    return written;
}

void DriftWatch::tick() {
    std::vector<Pending> pending;
    // Changes signalled while this tick works land in the emptied queue and wait for the next one.
    pending.swap(m_pending);
    // Rows may have gone since; what our own engines wrote is settled without the journal.
    std::vector<Pending> open;
    for (Pending& p : pending) {
        const int row = m_roster.indexOf(p.kind, p.serial);
        if (row < 0)
            continue;
        const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
        // A device already marked is measured against its confirmed settings, so one that returns
        // to them loses its mark without a notice.
        const KnownDevice& confirmed = d.drift ? d.drift->confirmed : p.previous;
        if (settingChanges(confirmed, d.known).empty() || m_writes.expects(d.known)) {
            if (d.drift)
                m_roster.setDrift(row, std::nullopt);
            continue;
        }
        open.push_back(std::move(p));
    }
    const std::vector<bool> journalled = open.empty() ? std::vector<bool>{} : journalledWrites(open);
    bool told = false;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const int row = m_roster.indexOf(open[i].kind, open[i].serial);
        const RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
        if (journalled[i]) {
            // Another console's write: its entry says who; the console knows the device as it is now.
            if (d.drift)
                m_roster.setDrift(row, std::nullopt);
            continue;
        }
        Drift drift{d.drift ? d.drift->confirmed : open[i].previous, {}};
        drift.changes = settingChanges(drift.confirmed, d.known);
        // The mark spans everything since the confirmed settings, the journal and notice only the
        // latest step: confirmed 60, then 70, now 80 marks 60 -> 80 and tells 70 -> 80.
        const std::vector<SettingChange> fresh = settingChanges(open[i].previous, d.known);
        m_journal.note(KV_JOURNAL_DEVICE_STATE, d.serial, d.id,
                       QStringLiteral("设备端被改动\n") + journalChangesText(fresh));
        m_held << QCoreApplication::translate("qelvo::overview", "%1 设备端被改动：%2")
                      .arg(shownName(d), changesText(fresh));
        m_roster.setDrift(row, std::move(drift));
        told = true;
    }
    if (m_held.isEmpty())
        return;
    ++m_heldTicks;
    // A change in tick 1 followed by silence is told in tick 4; changes in every tick are told in
    // the tenth.
    m_quietTicks = told ? 0 : m_quietTicks + 1;
    if (m_quietTicks >= QuietTicks || m_heldTicks >= HoldTicks)
        tell();
}

// Empties the held texts and resets both counters even without a notifier; the marks and journal
// entries stand regardless.
void DriftWatch::tell() {
    const QStringList held = std::exchange(m_held, {});
    m_heldTicks = m_quietTicks = 0;
    if (!m_notifier)
        return;
    const QString title = QCoreApplication::translate("qelvo::overview", "设备端被改动");
    // A venue changed at its devices all at once is one notice, not a screenful.
    if (held.size() >= m_summaryAt) {
        m_notifier->notify(
            title, QCoreApplication::translate("qelvo::overview", "%1 台设备的设置在设备端被改动，见设备总览")
                       .arg(held.size()));
        return;
    }
    for (const QString& text : held)
        m_notifier->notify(title, text);
}

bool adoptDeviceSettings(Roster& roster, ports::JournalPort& journal, int row) {
    const RosterEntry& d = roster.devices()[static_cast<std::size_t>(row)];
    if (!d.drift)
        return false;
    // Must come before setDrift, which takes away the mark whose changes are written here.
    journal.note(KV_JOURNAL_DEVICE_STATE, d.serial, d.id,
                 QStringLiteral("采用设备设置\n") + journalChangesText(d.drift->changes));
    roster.setDrift(row, std::nullopt);
    return true;
}

} // namespace qelvo::venue
