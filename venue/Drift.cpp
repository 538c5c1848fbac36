/*
 * Compares the record confirmed for a device with the one it reports, words the differences for
 * the operator and for the journal, and turns them back into changes that restore the confirmed
 * values. A list of recently sent records, kept by kind and serial, tells whether a report is the
 * result of such a write. That list uses the same field comparison as the difference texts, so
 * both agree on what counts as a change.
 */
#include "venue/Drift.h"

#include "device/Translated.h"
#include "venue/RecordFields.h"
#include "venue/Roster.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace qelvo::venue {

namespace {

bool isTerminal(const KnownDevice& d) {
    return d.kind != DeviceKind::BaseStation;
}

template <typename Record>
void compare(const std::vector<fields::Field<Record>>& all, const Record& a, const Record& b,
             std::vector<SettingChange>& out) {
    // A password's texts stay empty, so its value never leaves the comparison; only the flag tells
    // that it differs.
    for (const fields::Field<Record>& f : all)
        if (!f.same(a, b))
            out.push_back(
                {f.name, f.password ? QString() : f.text(a), f.password ? QString() : f.text(b), f.password});
}

QString joined(const std::vector<SettingChange>& changes, const QString& between, const QString& separator,
               const QString& changed, const std::function<QString(const char*)>& name) {
    QStringList parts;
    for (const SettingChange& c : changes)
        parts << name(c.field) + between +
                     (c.password ? changed : QStringLiteral("%1 -> %2").arg(c.before, c.after));
    return parts.join(separator);
}

BulkValue number(uint32_t n) {
    BulkValue v;
    v.number = n;
    return v;
}

} // namespace

std::vector<SettingChange> settingChanges(const KnownDevice& confirmed, const KnownDevice& reported) {
    std::vector<SettingChange> changes;
    // An empty result therefore means either equal settings or records that cannot be compared. A
    // desktop unit and a handset do compare, as both hold a terminal record.
    if (!confirmed.hasRecord || !reported.hasRecord || isTerminal(confirmed) != isTerminal(reported))
        return changes;
    if (isTerminal(confirmed))
        compare(fields::terminalFields(), confirmed.terminal, reported.terminal, changes);
    else
        compare(fields::bsFields(), confirmed.bs, reported.bs, changes);
    return changes;
}

QString changesText(const std::vector<SettingChange>& changes) {
    return joined(changes, QStringLiteral(" "), QStringLiteral("；"),
                  i18n::translated("qelvo::bulk", PasswordChangedText),
                  [](const char* field) { return fields::fieldName(field); });
}

// Field names and the password word stay untranslated here, one change a line, so an entry does
// not depend on the operator's language.
QString journalChangesText(const std::vector<SettingChange>& changes) {
    return joined(changes, QStringLiteral(": "), QStringLiteral("\n"), PasswordChangedText,
                  [](const char* field) { return QString::fromUtf8(field); });
}

std::vector<BulkChange> restoreChanges(const KnownDevice& confirmed, const KnownDevice& current) {
    std::vector<BulkChange> all;
    if (isTerminal(confirmed)) {
        // The ID is added separately because oldDeviceChanges leaves it out as part of a unit's
        // identity.
        all.push_back({BulkField::Id, number(confirmed.terminal.Id)});
        std::vector<BulkChange> same = oldDeviceChanges(confirmed, current);
        all.insert(all.end(), same.begin(), same.end());
        if (current.kind != DeviceKind::Handset && confirmed.kind == DeviceKind::Handset) {
            // A handset whose ID was set in the desktop range still takes its lists back.
            std::vector<BulkChange> lists =
                copyChanges(confirmed, CopyRoaming | CopyPriorityTables | CopySecondaryTables);
            all.insert(all.end(), lists.begin(), lists.end());
        }
    } else {
        const BsCfg& b = confirmed.bs;
        // Channel is converted so that all pairs have one type, which the braced list needs.
        for (const auto& [field, value] :
             {std::pair{BulkField::Channel, uint32_t(b.Channel)},
              std::pair{BulkField::CommPassword, b.CommPassword},
              std::pair{BulkField::SubnetMask, b.SubnetMask}, std::pair{BulkField::Gateway, b.Gateway},
              std::pair{BulkField::ServerAddress, b.ServerAddress}, std::pair{BulkField::Proxy1, b.Proxy1},
              std::pair{BulkField::Proxy2, b.Proxy2}, std::pair{BulkField::Proxy3, b.Proxy3}})
            all.push_back({field, number(value)});
    }
    // Drops what the device already holds: with channel 60 confirmed, a current 70 keeps the
    // change to 60, a current 60 keeps nothing.
    std::vector<BulkChange> changes;
    for (const BulkChange& c : all)
        if (changesRecord(current, c))
            changes.push_back(c);
    return changes;
}

OwnWrites::OwnWrites(std::function<qint64()> nowMs) : m_nowMs(std::move(nowMs)) {}

qint64 OwnWrites::nowMs() const {
    // The default clock is monotonic, in milliseconds, so setting the system time does not alter
    // an entry's age.
    return m_nowMs ? m_nowMs() : QDeadlineTimer::current().deadline();
}

void OwnWrites::sent(const KnownDevice& target) {
    const qint64 now = nowMs();
    std::vector<Sent>& kept = m_sent[rosterKey(rosterKind(target.kind), target.serial)];
    // Sending the same settings again replaces the older entry, which renews its time and keeps
    // the list ordered oldest first.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const Sent& s) {
                                  return now - s.atMs > KeepMs || settingChanges(s.record, target).empty();
                              }),
               kept.end());
    // The front entry is the oldest, so it makes room for the new one.
    if (static_cast<int>(kept.size()) >= KeptPerDevice)
        kept.erase(kept.begin());
    KnownDevice record = target;
    // Without this flag settingChanges would return nothing for the entry, and it would match
    // whatever the device reports.
    record.hasRecord = true;
    kept.push_back({record, now});
}

bool OwnWrites::expects(const KnownDevice& reported) const {
    const auto it = m_sent.constFind(rosterKey(rosterKind(reported.kind), reported.serial));
    if (it == m_sent.constEnd())
        return false;
    const qint64 now = nowMs();
    // Any kept entry may match, not just the newest, and a match does not use it up: repeated
    // reports stay expected until the entry is older than KeepMs.
    return std::any_of(it->begin(), it->end(), [&](const Sent& s) {
        return now - s.atMs <= KeepMs && settingChanges(s.record, reported).empty();
    });
}

OwnWrites& ownWrites() {
    static OwnWrites writes;
    return writes;
}

} // namespace qelvo::venue
