/*
 * Examines one snapshot of a venue for settings and phone-book entries that contradict each other,
 * and condenses the findings for display. Each check builds its own lookup from the snapshot and
 * returns its problems without changing the input or keeping state between calls. checkVenue joins
 * their results in a fixed order, and groupProblems then folds kinds that occur often into one
 * line. The checks are independent, except that duplicate IDs and replacement lines both rest on
 * replacedUnits, so that a swapped unit is reported as a swap and not also as a clash.
 */
#include "venue/VenueChecks.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace qelvo::venue {

namespace {

// Every kind other than a base station counts as a terminal, so a new kind would enter the ID,
// channel and password checks by itself.
bool isTerminal(const KnownDevice& d) {
    return d.kind != DeviceKind::BaseStation;
}

// Terminals are named by kind and ID, base stations by serial, since the ID checks in this code
// leave base stations out.
QString deviceText(const KnownDevice& d) {
    return isTerminal(d)
               ? QStringLiteral("%1 %2").arg(kindText(d.kind)).arg(d.id)
               : QCoreApplication::translate("qelvo::venue", "基站 %1").arg(QString::fromLatin1(d.serial));
}

// The set gives ascending numbers without repeats, so the text is the same whatever order the
// tables were found in.
QString numbers(const std::set<int>& values) {
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(QCoreApplication::translate("qelvo::venue", "、", "between numbers"));
}

// The value most base stations hold; the lowest on a tie, so the result does not depend on order.
template <typename Get> std::optional<quint32> majority(const Venue& venue, Get get) {
    // Channels 7, 5, 7, 5 give the counts 5:2 and 7:2. The map is walked in ascending order and
    // max_element keeps the first of equal maxima, so the result is 5.
    std::map<quint32, int> counts;
    for (const KnownDevice& d : venue.devices)
        if (d.kind == DeviceKind::BaseStation)
            ++counts[get(d)];
    // Without a base station there is nothing to compare with, and max_element would return end(),
    // which must not be dereferenced.
    if (counts.empty())
        return std::nullopt;
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

} // namespace

std::vector<Replacement> replacedUnits(const Venue& venue) {
    // Groups the terminals of all kinds by ID; an ID of 0 or less is left out. The pointers refer
    // into venue.devices, which stays unchanged during the call.
    std::map<int, std::vector<const KnownDevice*>> byId;
    for (const KnownDevice& d : venue.devices)
        if (isTerminal(d) && d.id > 0)
            byId[d.id].push_back(&d);
    std::vector<Replacement> found;
    for (const auto& [id, devices] : byId) {
        if (devices.size() < 2)
            continue;
        // Counts the answering units of either kind, so a desktop unit and a handset that are both
        // online under one ID also rule out a replacement.
        const KnownDevice* answering = nullptr;
        int answeringCount = 0;
        for (const KnownDevice* d : devices)
            if (d->online) {
                answering = d;
                ++answeringCount;
            }
        // Two units answering with one ID are a clash, not a swap.
        if (answeringCount != 1)
            continue;
        // Picks the offline device of the same kind that was heard last. With desktop units of ID
        // 12, A last heard at 1000, B at 4000 and C online since 4500, old becomes B and offline
        // 2, so C replaces B and otherOffline is 1. Had C first been heard at 3999, it would have
        // overlapped with B and nothing would be recorded.
        const KnownDevice* old = nullptr;
        int offline = 0;
        for (const KnownDevice* d : devices) {
            if (d->online || d->kind != answering->kind)
                continue;
            ++offline;
            if (!old || d->lastHeard > old->lastHeard)
                old = d;
        }
        // The new unit was never heard while the old one still answered.
        if (!old || old->lastHeard <= 0 || answering->firstHeard < old->lastHeard)
            continue;
        // The chosen device is itself in the offline count, hence the minus one.
        found.push_back({answering->serial, old->serial, id, offline - 1, old->hasRecord});
    }
    return found;
}

std::vector<Problem> duplicateIds(const Venue& venue) {
    // IDs explained by a swap are collected first, so that the same pair is not reported a second
    // time as a clash.
    std::set<int> replaced;
    for (const Replacement& r : replacedUnits(venue))
        replaced.insert(r.id);
    // Whether a device is online plays no part: two offline terminals with one ID are reported
    // too, because replacedUnits needs one that answers. The result is one problem per ID, listing
    // all its serials.
    std::map<int, std::vector<QByteArray>> byId;
    for (const KnownDevice& d : venue.devices)
        if (isTerminal(d) && d.id > 0)
            byId[d.id].push_back(d.serial);
    std::vector<Problem> problems;
    for (auto& [id, serials] : byId)
        if (serials.size() > 1 && !replaced.count(id))
            problems.push_back({ProblemKind::DuplicateId, serials,
                                QCoreApplication::translate("qelvo::venue", "ID %1 重复（%2 台设备）")
                                    .arg(id)
                                    .arg(serials.size())});
    return problems;
}

std::vector<Problem> settingsMismatches(const Venue& venue) {
    // Channel and password are each put to their own vote. Both votes run over the same base
    // stations, so either both have a value or neither has, which is why testing channel alone is
    // enough before *password is read.
    const auto channel = majority(venue, [](const KnownDevice& d) { return quint32(channelOf(d)); });
    const auto password = majority(venue, [](const KnownDevice& d) { return passwordOf(d); });
    std::vector<Problem> problems;
    if (!channel)
        return problems;
    std::vector<QByteArray> stations;
    // Disagreement makes a single problem that names every base station, including those that hold
    // the majority values, since the vote does not prove which of them is right.
    bool disagree = false;
    for (const KnownDevice& d : venue.devices) {
        if (d.kind != DeviceKind::BaseStation)
            continue;
        stations.push_back(d.serial);
        disagree = disagree || quint32(channelOf(d)) != *channel || passwordOf(d) != *password;
    }
    if (disagree)
        problems.push_back({ProblemKind::BaseStationsDisagree, stations,
                            QCoreApplication::translate("qelvo::venue", "基站之间的信道或通讯密码不一致")});
    // The two comparisons are independent: a terminal with both values wrong yields two problems,
    // one of each kind.
    for (const KnownDevice& d : venue.devices) {
        if (!isTerminal(d))
            continue;
        if (quint32(channelOf(d)) != *channel)
            problems.push_back({ProblemKind::ChannelDiffers,
                                {d.serial},
                                QCoreApplication::translate("qelvo::venue", "%1 的信道 %2 与基站的 %3 不同")
                                    .arg(deviceText(d))
                                    .arg(channelOf(d))
                                    .arg(*channel)});
        // The password itself is never shown.
        if (passwordOf(d) != *password)
            problems.push_back({ProblemKind::PasswordDiffers,
                                {d.serial},
                                QCoreApplication::translate("qelvo::venue", "%1 的通讯密码与基站的不同")
                                    .arg(deviceText(d))});
    }
    return problems;
}

std::vector<Problem> unservedTables(const Venue& venue) {
    // anyList records whether the venue uses served-table lists at all and counts offline handsets
    // too, while all and served take only handsets that are online or not yet checked. If the only
    // handset serving table 12 goes offline, anyList stays true and served is empty, so desktop
    // unit 12 is reported.
    bool all = false, anyList = false;
    std::set<int> served;
    for (const KnownDevice& d : venue.devices) {
        if (d.kind != DeviceKind::Handset)
            continue;
        const ServedBy by = servedBy(d);
        anyList = anyList || by.all || !by.tables.empty();
        if (!d.online && !d.unconfirmed)
            continue;
        all = all || by.all;
        served.insert(by.tables.begin(), by.tables.end());
    }
    std::vector<Problem> problems;
    // One available handset that serves everything covers each desktop unit, and a venue without
    // any list has nothing to fall short of.
    if (all || !anyList)
        return problems;
    for (const KnownDevice& d : venue.devices)
        if (d.kind == DeviceKind::Desktop && d.id > 0 && !served.count(d.id))
            problems.push_back(
                {ProblemKind::TableUnserved,
                 {d.serial},
                 QCoreApplication::translate("qelvo::venue", "桌面机 %1 没有在线的手持机服务").arg(d.id)});
    return problems;
}

std::vector<Problem> unknownTables(const Venue& venue) {
    // Desktop units count whether online or not: the question is whether a table exists, not
    // whether it can be reached now.
    std::set<int> tables;
    for (const KnownDevice& d : venue.devices)
        if (d.kind == DeviceKind::Desktop)
            tables.insert(d.id);
    std::vector<Problem> problems;
    for (const KnownDevice& d : venue.devices) {
        if (d.kind != DeviceKind::Handset)
            continue;
        // A set, so that a table found more than once among a handset's tables is named once.
        // Values of 0 or less are passed over.
        std::set<int> unknown;
        for (int table : servedBy(d).tables)
            if (table > 0 && !tables.count(table))
                unknown.insert(table);
        if (!unknown.empty())
            problems.push_back(
                {ProblemKind::UnknownTable,
                 {d.serial},
                 QCoreApplication::translate("qelvo::venue", "手持机 %1 服务的桌号 %2 没有对应的桌面机")
                     .arg(d.id)
                     .arg(numbers(unknown))});
    }
    return problems;
}

std::vector<Problem> bookProblems(const Venue& venue) {
    // emplace keeps the first device listed under an ID, so that device's name is the one compared
    // when several share it.
    std::map<int, const KnownDevice*> byId;
    for (const KnownDevice& d : venue.devices)
        if (isTerminal(d) && d.id > 0)
            byId.emplace(d.id, &d);
    std::vector<Problem> problems;
    for (const BookEntry& entry : venue.book) {
        // An entry without a device has no serial to point at. Where names differ, both go into
        // one arg() call, which fills the markers in a single pass, so a "%1" inside the first
        // name is not taken for a marker.
        const auto it = byId.find(entry.id);
        if (it == byId.end())
            problems.push_back(
                {ProblemKind::BookUnknownId,
                 {},
                 QCoreApplication::translate("qelvo::venue", "通讯录中的 %1（%2）没有对应的设备")
                     .arg(entry.id)
                     .arg(entry.name)});
        else if (const QString name = nameOf(*it->second); name != entry.name)
            problems.push_back(
                {ProblemKind::BookNameDiffers,
                 {it->second->serial},
                 QCoreApplication::translate("qelvo::venue", "通讯录中 %1 的名称“%2”与设备的“%3”不同")
                     .arg(entry.id)
                     .arg(entry.name, name)});
    }
    return problems;
}

std::vector<Problem> replacedUnitLines(const Venue& venue) {
    std::map<QByteArray, const KnownDevice*> bySerial;
    for (const KnownDevice& d : venue.devices)
        if (isTerminal(d))
            bySerial.emplace(d.serial, &d);
    std::vector<Problem> problems;
    for (const Replacement& r : replacedUnits(venue)) {
        // at() throws for a missing key. It finds both serials because replacedUnits takes its
        // units from the terminals of this same venue, which are all in the map.
        const KnownDevice& now = *bySerial.at(r.serial);
        const KnownDevice& old = *bySerial.at(r.oldSerial);
        const QString unit = deviceText(now);
        const QString serial = QString::fromLatin1(r.serial);
        const QString oldSerial = QString::fromLatin1(r.oldSerial);
        const QString oldName = nameOf(old);
        QString text = oldName.isEmpty()
                           ? QCoreApplication::translate("qelvo::venue", "%1（%2）替换了离线的 %3")
                                 .arg(unit, serial, oldSerial)
                           : QCoreApplication::translate("qelvo::venue", "%1（%2）替换了离线的 %3（%4）")
                                 .arg(unit, serial, oldSerial, oldName);
        // Each addition is formatted before it is appended, so a percent sign in the device's name
        // further up is never read as a marker.
        if (r.otherOffline > 0)
            text += QCoreApplication::translate("qelvo::venue",
                                                "；另有 %1 台同 ID 的离线设备，取了最近通信的一台")
                        .arg(r.otherOffline);
        if (!r.oldHasRecord)
            text += QCoreApplication::translate("qelvo::venue", "；旧设备没有保存的设置");
        problems.push_back({ProblemKind::ReplacedUnit, {r.serial}, text});
    }
    return problems;
}

std::vector<Problem> checkVenue(const Venue& venue) {
    std::vector<Problem> problems;
    // The list fixes the order of the problems and follows ProblemKind; a new check has to be
    // added here to be run.
    for (auto check :
         {duplicateIds, settingsMismatches, unservedTables, unknownTables, bookProblems, replacedUnitLines}) {
        std::vector<Problem> found = check(venue);
        problems.insert(problems.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
    }
    return problems;
}

namespace {

// The line for a whole group of n problems. The base-station text takes no number, as
// settingsMismatches makes at most one such problem for a venue.
QString summary(ProblemKind kind, int n) {
    switch (kind) {
    case ProblemKind::DuplicateId:
        return QCoreApplication::translate("qelvo::venue", "%1 个 ID 重复").arg(n);
    case ProblemKind::BaseStationsDisagree:
        return QCoreApplication::translate("qelvo::venue", "基站之间的信道或通讯密码不一致");
    case ProblemKind::ChannelDiffers:
        return QCoreApplication::translate("qelvo::venue", "%1 台设备的信道与基站的不同").arg(n);
    case ProblemKind::PasswordDiffers:
        return QCoreApplication::translate("qelvo::venue", "%1 台设备的通讯密码与基站的不同").arg(n);
    case ProblemKind::TableUnserved:
        return QCoreApplication::translate("qelvo::venue", "%1 张桌台没有在线的手持机服务").arg(n);
    case ProblemKind::UnknownTable:
        return QCoreApplication::translate("qelvo::venue", "%1 台手持机服务的桌号没有对应的桌面机").arg(n);
    case ProblemKind::BookUnknownId:
        return QCoreApplication::translate("qelvo::venue", "通讯录中 %1 个条目没有对应的设备").arg(n);
    case ProblemKind::BookNameDiffers:
        return QCoreApplication::translate("qelvo::venue", "通讯录中 %1 个名称与设备的不同").arg(n);
    case ProblemKind::ReplacedUnit:
        return QCoreApplication::translate("qelvo::venue", "%1 台设备替换了离线的设备").arg(n);
    case ProblemKind::DeviceNoAnswer:
        return QCoreApplication::translate("qelvo::venue", "%1 台设备未响应").arg(n);
    case ProblemKind::DeviceOffline:
        return QCoreApplication::translate("qelvo::venue", "%1 台设备离线").arg(n);
    case ProblemKind::ChangedAtDevice:
        return QCoreApplication::translate("qelvo::venue", "%1 台设备在设备端被改动").arg(n);
    }
    return {};
}

} // namespace

std::vector<ProblemGroup> groupProblems(const std::vector<Problem>& problems, int groupAt) {
    // The totals are needed before the first problem is placed, since that one already has to know
    // whether its kind will be folded.
    std::map<ProblemKind, int> perKind;
    for (const Problem& p : problems)
        ++perKind[p.kind];
    std::vector<ProblemGroup> groups;
    // Holds positions in groups rather than pointers, because push_back may move the elements.
    std::map<ProblemKind, std::size_t> groupOf;
    for (const Problem& p : problems) {
        const int n = perKind[p.kind];
        if (n < groupAt) {
            groups.push_back({p.kind, p.text, {p}});
            continue;
        }
        // With groupAt 3 and the kinds A, B, A, A, the first A opens a summary at position 0, B
        // follows alone at 1, and the later two A find position 0 through the map and join it.
        const auto [it, first] = groupOf.emplace(p.kind, groups.size());
        if (first)
            groups.push_back({p.kind, summary(p.kind, n), {}});
        groups[it->second].members.push_back(p);
    }
    return groups;
}

} // namespace qelvo::venue
