/*
 * Two states of a venue, each a stored snapshot or the live one, are brought into the same
 * VenueSide form and compared. diffVenues matches devices by roster kind and serial, phone-book
 * entries by ID and plans by name, then records what differs. Device records are compared field by
 * field, and the bytes no field covers are compared as a block. The resulting VenueDiff stands
 * alone and can be narrowed with changedOnly before diffText or diffJson writes it out. Passwords
 * are reported at most as changed, without their values.
 */
#include "venue/SnapshotDiff.h"

#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"
#include "venue/RecordFields.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace qelvo::venue {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("qelvo::venue", text);
}

using Key = std::pair<int, QByteArray>; // roster kind, serial

// The roster kind only sets base stations apart; whether a terminal is a handset or a desktop unit
// follows from its ID range.
DeviceKind kindOf(const ports::RosterDevice& d) {
    if (d.kind == KV_ROSTER_BASE_STATION)
        return DeviceKind::BaseStation;
    return ranges::isHandsetId(d.deviceId) ? DeviceKind::Handset : DeviceKind::Desktop;
}

// The size must match exactly, so a record of another length is refused and record stays
// untouched. The bytes are copied rather than cast because the array promises no alignment for
// Record.
template <typename Record> bool recordOf(const QByteArray& bytes, Record& record) {
    if (static_cast<std::size_t>(bytes.size()) != sizeof record)
        return false;
    std::memcpy(&record, bytes.constData(), sizeof record);
    return true;
}

template <typename Record>
void compareFields(const std::vector<fields::Field<Record>>& list, const Record& a, const Record& b,
                   bool secrets, std::vector<FieldChange>& out) {
    // A differing password is left out unless secrets is set; when it is set, the change is noted
    // with empty before and after texts. The untranslated name is kept as the key for JSON, beside
    // the translated one for display.
    for (const fields::Field<Record>& f : list) {
        if (f.same(a, b) || (f.password && !secrets))
            continue;
        FieldChange change{fields::fieldName(f.name), {}, {}, f.password, QString::fromUtf8(f.name)};
        if (!f.password) {
            change.before = f.text(a);
            change.after = f.text(b);
        }
        out.push_back(change);
    }
}

// Every byte the fields leave out (the reserved words) is compared as well, so that no difference
// between two records goes untold.
template <typename Record>
void compareRest(const std::vector<fields::Field<Record>>& named,
                 const std::vector<fields::Field<Record>>& reported, Record a, const Record& b,
                 std::vector<FieldChange>& out) {
    // a is a private copy. Overwriting each listed field with b's value leaves only the unlisted
    // bytes able to differ, so a change in a listed field alone adds nothing here. This also keeps
    // a password that compareFields skipped from showing up as another field.
    for (const auto* list : {&named, &reported})
        for (const fields::Field<Record>& f : *list)
            f.copy(a, b);
    // A replaced terminal has a different serial by nature, and DeviceDiff carries both serials,
    // so this difference is not counted among the rest.
    if constexpr (std::is_same_v<Record, TerminalCfg>)
        std::memcpy(a.Serial, b.Serial, sizeof a.Serial);
    if (std::memcmp(&a, &b, sizeof a) != 0)
        out.push_back({tr("其他字段"), tr("原值"), tr("已改动"), false, QStringLiteral("其他字段")});
}

// The kind of a picks the layout for both records, so callers must pass two devices of the same
// kind; diffVenues does so by its key or by pairing terminals only.
std::vector<FieldChange> compareRecords(const ports::RosterDevice& a, const ports::RosterDevice& b,
                                        bool secrets) {
    std::vector<FieldChange> out;
    if (a.kind == KV_ROSTER_BASE_STATION) {
        BsCfg x{}, y{};
        if (recordOf(a.record, x) && recordOf(b.record, y)) {
            compareFields(fields::bsFields(), x, y, secrets, out);
            compareFields(fields::bsReportFields(), x, y, secrets, out);
            compareRest(fields::bsFields(), fields::bsReportFields(), x, y, out);
            return out;
        }
    } else {
        TerminalCfg x{}, y{};
        if (recordOf(a.record, x) && recordOf(b.record, y)) {
            compareFields(fields::terminalFields(), x, y, secrets, out);
            compareFields(fields::terminalReportFields(), x, y, secrets, out);
            compareRest(fields::terminalFields(), fields::terminalReportFields(), x, y, out);
            return out;
        }
    }
    // Reached when either record does not have the size of its layout. Only the raw bytes can be
    // compared then: equal ones report nothing, different ones a single entry without values.
    if (a.record != b.record)
        out.push_back({tr("记录"), tr("无法读取"), tr("无法读取"), false, QStringLiteral("记录")});
    return out;
}

// These words, like those of changeKey, are the JSON vocabulary and are not translated, so readers
// of the JSON do not depend on the display language. An added enumerator needs a case here, or it
// is written as an empty string.
const char* kindKey(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::BaseStation:
        return "base_station";
    case DeviceKind::Desktop:
        return "desktop";
    case DeviceKind::Handset:
        return "handset";
    }
    return "";
}

const char* changeKey(DeviceChange change) {
    switch (change) {
    case DeviceChange::Same:
        return "same";
    case DeviceChange::Changed:
        return "changed";
    case DeviceChange::Added:
        return "added";
    case DeviceChange::Missing:
        return "missing";
    case DeviceChange::Replaced:
        return "replaced";
    }
    return "";
}

// Handsets are compared by position, so the same rows in another order count as a change. The save
// time is not looked at: a plan saved again with equal content is the same.
bool samePlan(const ports::SnapshotPlan& a, const ports::SnapshotPlan& b) {
    if (a.handsets.size() != b.handsets.size())
        return false;
    for (std::size_t i = 0; i < a.handsets.size(); ++i) {
        const ports::PlanHandset& x = a.handsets[i];
        const ports::PlanHandset& y = b.handsets[i];
        if (x.serial != y.serial || x.deviceId != y.deviceId || x.priority != y.priority ||
            x.secondary != y.secondary)
            return false;
    }
    return true;
}

// An ID without an entry shows "(无)", while an entry with an empty name shows as empty text.
QString nameText(const std::optional<QByteArray>& name) {
    return name ? text::fromDevice(*name) : tr("(无)");
}

} // namespace

QString changeText(DeviceChange change) {
    switch (change) {
    case DeviceChange::Same:
        return tr("相同");
    case DeviceChange::Changed:
        return tr("已改动");
    case DeviceChange::Added:
        return tr("新增");
    case DeviceChange::Missing:
        return tr("缺少");
    case DeviceChange::Replaced:
        return tr("已更换");
    }
    return {};
}

QString snapshotLabel(const ports::SnapshotInfo& info) {
    return info.name.isEmpty() ? QStringLiteral("#%1").arg(info.id) : info.name;
}

// An unnamed snapshot is labelled with its number and local time, for example "#7" and then the
// time; a named one by its quoted name alone.
VenueSide sideOf(const ports::Snapshot& snapshot) {
    VenueSide side;
    const QString when =
        QDateTime::fromSecsSinceEpoch(snapshot.info.takenAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    side.label = snapshot.info.name.isEmpty() ? QStringLiteral("#%1 %2").arg(snapshot.info.id).arg(when)
                                              : tr("“%1”").arg(snapshot.info.name);
    side.secrets = snapshot.info.secrets;
    side.devices = snapshot.devices;
    side.book = snapshot.book;
    side.plans = snapshot.plans;
    return side;
}

// Reads the roster, the phone book and the plans in that order and stops at the first failure.
// side refers into result, so on failure the value holds only the parts read so far and callers
// must check the status before using it.
ports::Result<VenueSide> liveSide(LivePorts ports) {
    ports::Result<VenueSide> result;
    VenueSide& side = result.value;
    side.label = tr("现场");
    auto roster = ports.get<ports::RosterPort>().readRoster();
    if (!roster.ok()) {
        result.status = roster.status;
        return result;
    }
    side.devices = std::move(roster.value);
    auto book = ports.get<ports::BookPort>().bookEntries();
    if (!book.ok()) {
        result.status = book.status;
        return result;
    }
    side.book = std::move(book.value);
    auto names = ports.get<ports::PlanPort>().listPlans();
    if (!names.ok()) {
        result.status = names.status;
        return result;
    }
    // Each plan is loaded by its own call. One that cannot be loaded, for instance because it was
    // deleted after the listing, fails the whole side; skipping it would make the plan look
    // missing in the comparison.
    for (const ports::PlanName& name : names.value) {
        auto loaded = ports.get<ports::PlanPort>().loadPlan(name.name);
        if (!loaded.ok()) {
            result.status = loaded.status;
            return result;
        }
        side.plans.push_back({name.name, name.savedAt, std::move(loaded.value)});
    }
    return result;
}

// devices also holds unchanged units, so its entries have to be looked at; book and plans receive
// differences only, so being non-empty is enough.
bool VenueDiff::changed() const {
    return !book.empty() || !plans.empty() ||
           std::any_of(devices.begin(), devices.end(),
                       [](const DeviceDiff& d) { return d.change != DeviceChange::Same; });
}

VenueDiff diffVenues(const VenueSide& from, const VenueSide& to) {
    VenueDiff diff;
    diff.from = from.label;
    diff.to = to.label;
    // Passwords are compared only when both sides carry them; otherwise their absence from one
    // side would read as a change.
    const bool secrets = from.secrets && to.secrets;
    // The maps point into from and to, which must outlive the loops below. If a kind and serial
    // occur twice on one side, the later device wins.
    std::map<Key, const ports::RosterDevice*> before, after;
    for (const ports::RosterDevice& d : from.devices)
        before[{d.kind, d.serial}] = &d;
    for (const ports::RosterDevice& d : to.devices)
        after[{d.kind, d.serial}] = &d;

    std::vector<const ports::RosterDevice*> gone, added;
    for (const auto& [key, d] : before) {
        const auto there = after.find(key);
        if (there == after.end()) {
            gone.push_back(d);
            continue;
        }
        // The kind and ID come from the newer side, so a unit whose ID changed is listed under its
        // new ID. A unit without differences is still added, as Same.
        DeviceDiff item{
            DeviceChange::Same, kindOf(*there->second), key.second, {}, there->second->deviceId, {}};
        item.fields = compareRecords(*d, *there->second, secrets);
        if (!item.fields.empty())
            item.change = DeviceChange::Changed;
        diff.devices.push_back(std::move(item));
    }
    for (const auto& [key, d] : after)
        if (!before.count(key))
            added.push_back(d);

    // A unit swapped in for one gone under the same terminal ID took its place.
    std::set<const ports::RosterDevice*> paired;
    // Each newcomer can replace one unit only. If two terminals with ID 12 are gone and one new
    // terminal has ID 12, the gone one with the lower serial becomes Replaced and the other
    // Missing. Base stations are not paired, so a swapped one appears as Missing and Added.
    for (const ports::RosterDevice* old : gone) {
        const ports::RosterDevice* successor = nullptr;
        if (old->kind == KV_ROSTER_TERMINAL)
            for (const ports::RosterDevice* d : added)
                if (!paired.count(d) && d->kind == KV_ROSTER_TERMINAL && d->deviceId == old->deviceId) {
                    successor = d;
                    break;
                }
        if (successor) {
            paired.insert(successor);
            // The change stays Replaced even when the two records agree in every setting; the
            // field list then is empty.
            DeviceDiff item{DeviceChange::Replaced, kindOf(*successor),
                            successor->serial,      old->serial,
                            successor->deviceId,    compareRecords(*old, *successor, secrets)};
            diff.devices.push_back(std::move(item));
        } else {
            diff.devices.push_back({DeviceChange::Missing, kindOf(*old), old->serial, {}, old->deviceId, {}});
        }
    }
    for (const ports::RosterDevice* d : added)
        if (!paired.count(d))
            diff.devices.push_back({DeviceChange::Added, kindOf(*d), d->serial, {}, d->deviceId, {}});
    // false sorts before true, so base stations come first, then terminals by ID. The serial
    // settles equal IDs and keeps the order the same from run to run.
    std::sort(diff.devices.begin(), diff.devices.end(), [](const DeviceDiff& a, const DeviceDiff& b) {
        const bool aBs = a.kind == DeviceKind::BaseStation, bBs = b.kind == DeviceKind::BaseStation;
        return std::make_tuple(!aBs, a.deviceId, a.serial) < std::make_tuple(!bBs, b.deviceId, b.serial);
    });

    std::map<int, QByteArray> bookBefore, bookAfter;
    for (const ports::BookEntry& e : from.book)
        bookBefore[e.id] = e.name;
    for (const ports::BookEntry& e : to.book)
        bookAfter[e.id] = e.name;
    // The union of both sides' IDs, so entries that exist on one side only are visited too, in
    // ascending order.
    std::set<int> ids;
    for (const auto& [id, name] : bookBefore)
        ids.insert(id);
    for (const auto& [id, name] : bookAfter)
        ids.insert(id);
    for (const int id : ids) {
        const auto a = bookBefore.find(id), b = bookAfter.find(id);
        // An empty optional means the ID has no entry, which differs from an entry with an empty
        // name; going from one to the other is therefore reported.
        std::optional<QByteArray> x, y;
        if (a != bookBefore.end())
            x = a->second;
        if (b != bookAfter.end())
            y = b->second;
        if (x != y)
            diff.book.push_back({id, x, y});
    }

    std::map<QString, const ports::SnapshotPlan*> plansBefore, plansAfter;
    for (const ports::SnapshotPlan& p : from.plans)
        plansBefore[p.name] = &p;
    for (const ports::SnapshotPlan& p : to.plans)
        plansAfter[p.name] = &p;
    // A renamed plan has no partner under its old name, so it appears as Missing and again as
    // Added. Missing and changed plans come first, by name, and added ones follow.
    for (const auto& [name, p] : plansBefore) {
        const auto there = plansAfter.find(name);
        const int count = static_cast<int>(p->handsets.size());
        if (there == plansAfter.end())
            diff.plans.push_back({name, DeviceChange::Missing, count, 0});
        else if (!samePlan(*p, *there->second))
            diff.plans.push_back(
                {name, DeviceChange::Changed, count, static_cast<int>(there->second->handsets.size())});
    }
    for (const auto& [name, p] : plansAfter)
        if (!plansBefore.count(name))
            diff.plans.push_back({name, DeviceChange::Added, 0, static_cast<int>(p->handsets.size())});
    return diff;
}

// Works on its own copy, so the caller's diff can keep the unchanged units. The outcome of
// changed() is not affected.
VenueDiff changedOnly(VenueDiff diff) {
    diff.devices.erase(std::remove_if(diff.devices.begin(), diff.devices.end(),
                                      [](const DeviceDiff& d) { return d.change == DeviceChange::Same; }),
                       diff.devices.end());
    return diff;
}

QString diffText(const VenueDiff& diff) {
    QStringList lines;
    lines << tr("比较：%1 -> %2").arg(diff.from, diff.to);
    // Indexed by the value of DeviceChange, so it needs a slot for every enumerator; a sixth one
    // would write past the end. Same is counted but not printed in the summary.
    int counts[5] = {};
    for (const DeviceDiff& d : diff.devices) {
        ++counts[static_cast<int>(d.change)];
        QString device = kindText(d.kind);
        if (d.kind != DeviceKind::BaseStation)
            device += u' ' + QString::number(d.deviceId);
        device += u' ' + (d.change == DeviceChange::Replaced
                              ? QStringLiteral("%1 -> %2")
                                    .arg(text::fromDevice(d.formerSerial), text::fromDevice(d.serial))
                              : text::fromDevice(d.serial));
        lines << tr("%1：%2").arg(device, changeText(d.change));
        // A password line names the field and says it was modified, because its before and after
        // texts are empty.
        for (const FieldChange& f : d.fields)
            lines << (f.password ? QStringLiteral("  %1: %2").arg(f.field, tr("已修改"))
                                 : QStringLiteral("  %1: %2 -> %3").arg(f.field, f.before, f.after));
    }
    // The ID is filled in first, then both names in one call, so a name that contains "%3" is not
    // replaced by the other name.
    for (const BookDiff& b : diff.book)
        lines << tr("通讯录 ID %1: %2 -> %3").arg(b.id).arg(nameText(b.before), nameText(b.after));
    for (const PlanDiff& p : diff.plans)
        lines << tr("服务安排“%1”：%2（手持机 %3 -> %4）")
                     .arg(p.name, changeText(p.change))
                     .arg(p.handsetsBefore)
                     .arg(p.handsetsAfter);
    // Units listed as Same do not count as a difference, so a list of only those still ends with
    // "没有不同。".
    if (!diff.changed())
        lines << tr("没有不同。");
    else
        lines << tr("%1 台改动，%2 台新增，%3 台缺少，%4 台更换；通讯录 %5 处，服务安排 %6 个。")
                     .arg(counts[static_cast<int>(DeviceChange::Changed)])
                     .arg(counts[static_cast<int>(DeviceChange::Added)])
                     .arg(counts[static_cast<int>(DeviceChange::Missing)])
                     .arg(counts[static_cast<int>(DeviceChange::Replaced)])
                     .arg(diff.book.size())
                     .arg(diff.plans.size());
    return lines.join(u'\n') + u'\n';
}

QJsonObject diffJson(const VenueDiff& diff) {
    QJsonArray devices;
    for (const DeviceDiff& d : diff.devices) {
        QJsonObject device{{"change", changeKey(d.change)},
                           {"kind", kindKey(d.kind)},
                           {"serial", text::fromDevice(d.serial)},
                           {"id", d.deviceId}};
        // former_serial is present only for a replacement, where serial is the new unit's.
        if (d.change == DeviceChange::Replaced)
            device.insert("former_serial", text::fromDevice(d.formerSerial));
        QJsonArray fields;
        for (const FieldChange& f : d.fields) {
            QJsonObject field{{"field", f.key}};
            // Readers must expect either password or the before and after pair in a field, not
            // both.
            if (f.password) {
                field.insert("password", true);
            } else {
                field.insert("before", f.before);
                field.insert("after", f.after);
            }
            fields.append(field);
        }
        if (!fields.isEmpty())
            device.insert("fields", fields);
        devices.append(device);
    }
    QJsonArray book;
    // A missing entry is written as JSON null and an empty name as "", so the two stay distinct.
    for (const BookDiff& b : diff.book)
        book.append(QJsonObject{{"id", b.id},
                                {"before", b.before ? QJsonValue(text::fromDevice(*b.before)) : QJsonValue()},
                                {"after", b.after ? QJsonValue(text::fromDevice(*b.after)) : QJsonValue()}});
    QJsonArray plans;
    for (const PlanDiff& p : diff.plans)
        plans.append(QJsonObject{{"name", p.name},
                                 {"change", changeKey(p.change)},
                                 {"handsets_before", p.handsetsBefore},
                                 {"handsets_after", p.handsetsAfter}});
    // changed is written out so that a reader need not work it out from devices, which may hold
    // entries marked same.
    return {{"from", diff.from},  {"to", diff.to},     {"changed", diff.changed()},
            {"devices", devices}, {"phonebook", book}, {"plans", plans}};
}

} // namespace qelvo::venue
