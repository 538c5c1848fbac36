/*
 * Plans and carries out the return of chosen devices, phone book entries and plans to a stored
 * snapshot. planRestore compares the snapshot with the live venue and yields a RestorePlan, which
 * restorePreview words for the operator and RestoreRun executes. A run first makes sure device
 * writes are open, then stores book and plans, and then writes the devices through one of two
 * workers: a WriteEngine when channel and password stay, a VenueMove when they change. At most one
 * of the two exists, and the accessors pick whichever is there. The owner must keep calling
 * tick(), which drives the worker and also ends a run that has no devices.
 */
#include "venue/SnapshotRestore.h"

#include "device/TextRules.h"
#include "venue/BookChanges.h"
#include "venue/BulkFields.h"
#include "venue/RecordFields.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <map>

namespace qelvo::venue {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("qelvo::restore", text);
}

using Key = std::pair<int, QByteArray>; // roster kind, serial

// Takes the chosen fields (none chosen: every one that differs) from the snapshot's record.
template <typename Record>
void takeFields(const std::vector<fields::Field<Record>>& list, Record& target, const Record& kept,
                const std::set<QString>& chosen, bool secrets) {
    for (const fields::Field<Record>& f : list) {
        // A snapshot that does not know its passwords holds zero in their place.
        if (f.password && !secrets)
            continue;
        // With no choice made, only differing fields are copied; otherwise the named ones, equal
        // or not. A name that matches no field has no effect. The password rule above comes first,
        // so even a chosen password is left alone when the snapshot lacks it.
        if (chosen.empty() ? !f.same(target, kept) : chosen.count(QString::fromUtf8(f.name)) > 0)
            f.copy(target, kept);
    }
}

// What writing target over now changes, field by field, as the comparison words it.
std::vector<FieldChange> changesOf(const WriteTarget& now, const WriteTarget& target) {
    // Two venues of one device each let the ordinary comparison do the work. Their secrets flag
    // keeps its default of true, so a changed password is listed too, without its value.
    VenueSide a, b;
    a.devices = {rosterRow(now)};
    b.devices = {rosterRow(target)};
    const VenueDiff diff = diffVenues(a, b);
    return diff.devices.empty() ? std::vector<FieldChange>{} : diff.devices.front().fields;
}

// Channel and password count as one setting: a difference in either makes the restore a move of
// the venue.
bool sameSetting(const WriteTarget& a, const WriteTarget& b) {
    return channelOf(a) == channelOf(b) && passwordOf(a) == passwordOf(b);
}

QString bookName(const std::optional<QByteArray>& name) {
    return name ? text::fromDevice(*name) : tr("(无)");
}

// The lines the journal keeps of what the restore put back beside the devices (never translated:
// the journal is read in the language it was written in).
QStringList storeLines(const RestorePlan& plan) {
    QStringList lines;
    if (!plan.book.empty())
        lines << QStringLiteral("通讯录：%1 条").arg(plan.book.size());
    QStringList names;
    for (const RestorePlanChange& p : plan.plans)
        names << p.name;
    if (!names.isEmpty())
        lines << QStringLiteral("服务安排：%1").arg(names.join(QStringLiteral("、")));
    return lines;
}

} // namespace

// Builds the plan without touching the venue. Each chosen device ends up in devices or in skipped
// with a reason, or is left out silently when nothing would change. An empty set of field names in
// the selection stands for every field that differs.
RestorePlan planRestore(const ports::Snapshot& snapshot, const VenueSide& live,
                        const RestoreSelection& selection) {
    RestorePlan plan;
    plan.name = snapshotLabel(snapshot.info);
    std::map<Key, const ports::RosterDevice*> kept, now;
    for (const ports::RosterDevice& d : snapshot.devices)
        kept[{d.kind, d.serial}] = &d;
    for (const ports::RosterDevice& d : live.devices)
        now[{d.kind, d.serial}] = &d;

    // The comparison runs from the snapshot to the venue, so "before" is what will be restored and
    // "after" is what is there now. Added means the device is missing from the snapshot.
    const VenueDiff diff = diffVenues(sideOf(snapshot), live);
    std::set<QByteArray> planned;
    for (const DeviceDiff& d : diff.devices) {
        // A replaced unit is chosen by its old serial. If the snapshot has A and the venue has B
        // in its place, the operator picks A, the fields come from A's record and they are written
        // to B.
        const QByteArray& serial = d.change == DeviceChange::Replaced ? d.formerSerial : d.serial;
        const auto chosen = selection.devices.find(serial);
        if (d.change == DeviceChange::Added || chosen == selection.devices.end())
            continue;
        planned.insert(serial);
        const int kind = rosterKind(d.kind);
        if (d.change == DeviceChange::Missing) {
            plan.skipped.push_back({serial, tr("现场已没有这台设备")});
            continue;
        }
        if (d.change == DeviceChange::Same)
            continue;
        // at() throws on an unknown key; it holds here because the compared rows come from the
        // same two device lists that filled the maps.
        const ports::RosterDevice* from = kept.at({kind, serial});
        const ports::RosterDevice* to = now.at({kind, d.serial});
        RestoreDevice device;
        device.now = knownDevice(*to);
        device.snapshotSerial = serial;
        if (!device.now.hasRecord) {
            plan.skipped.push_back({serial, tr("这台设备现在的设置尚不知道")});
            continue;
        }
        // Starting from the present record means that fields not chosen are written back with
        // their current values.
        device.target = device.now;
        const KnownDevice keptDevice = knownDevice(*from);
        if (!keptDevice.hasRecord) {
            plan.skipped.push_back({serial, tr("快照中这台设备的记录无法读取")});
            continue;
        }
        if (d.kind == DeviceKind::BaseStation)
            takeFields(fields::bsFields(), device.target.bs, keptDevice.bs, chosen->second,
                       snapshot.info.secrets);
        else
            takeFields(fields::terminalFields(), device.target.terminal, keptDevice.terminal, chosen->second,
                       snapshot.info.secrets);
        device.fields = changesOf(device.now, device.target);
        // Empty when the chosen fields already match, or when the only difference was a password
        // the snapshot does not know.
        if (!device.fields.empty())
            plan.devices.push_back(std::move(device));
    }
    // Picks up chosen serials the loop above passed over because the snapshot has no such device,
    // so the operator gets a reason for them as well.
    for (const auto& [serial, chosenFields] : selection.devices)
        if (!planned.count(serial) &&
            std::none_of(snapshot.devices.begin(), snapshot.devices.end(),
                         [&](const ports::RosterDevice& d) { return d.serial == serial; }))
            plan.skipped.push_back({serial, tr("快照中没有这台设备")});

    // Before and after change places here: the entry's present name comes first, then the
    // snapshot's. No name in the snapshot means the entry will be removed.
    for (const BookDiff& b : diff.book)
        if (selection.bookIds.count(b.id))
            plan.book.push_back({b.id, b.after, b.before});
    for (const PlanDiff& p : diff.plans) {
        if (!selection.plans.count(p.name))
            continue;
        const auto keptPlan = std::find_if(snapshot.plans.begin(), snapshot.plans.end(),
                                           [&](const ports::SnapshotPlan& s) { return s.name == p.name; });
        // A plan that the snapshot lacks is carried as nullopt, which the run takes as an order to
        // delete it.
        plan.plans.push_back(
            {p.name, keptPlan == snapshot.plans.end() ? std::nullopt : std::optional(*keptPlan)});
    }

    // A channel or password the venue does not use now is the whole venue's move, terminals first.
    std::vector<WriteTarget> venueNow;
    for (const ports::RosterDevice& row : live.devices)
        if (const KnownDevice d = knownDevice(row); d.hasRecord)
            venueNow.push_back(d);
    // The first base station with a known record stands for the venue's setting. Without one, each
    // device is measured against its own present setting.
    const auto station = std::find_if(venueNow.begin(), venueNow.end(),
                                      [](const WriteTarget& d) { return d.kind == DeviceKind::BaseStation; });
    std::optional<WriteTarget> moving;
    bool passwordMoves = false;
    // All targets that leave the present setting must agree on one new setting. With the venue on
    // channel 5, two targets on 7 make one move from 5 to 7, while targets on 7 and 9 refuse the
    // plan.
    for (const RestoreDevice& d : plan.devices) {
        const WriteTarget& setting = station != venueNow.end() ? *station : d.now;
        if (sameSetting(d.target, setting))
            continue;
        passwordMoves = passwordMoves || passwordOf(d.target) != passwordOf(setting);
        if (!moving) {
            moving = d.target;
        } else if (!sameSetting(*moving, d.target)) {
            plan.refusal =
                tr("所选设备在快照中的频道或通讯密码不一致：请分开恢复，或先用“更换信道/通讯密码...”。");
            return plan;
        }
    }
    if (moving) {
        const WriteTarget& setting = station != venueNow.end() ? *station : plan.devices.front().now;
        plan.moveFrom = MoveSetting{channelOf(setting), std::nullopt};
        plan.moveTo = MoveSetting{channelOf(*moving), std::nullopt};
        // A password is filled in only if some device changes it; left empty, the move concerns
        // the channel alone.
        if (passwordMoves) {
            plan.moveFrom->password = passwordOf(setting);
            plan.moveTo->password = passwordOf(*moving);
        }
        // Live devices with a known record that are not being restored go along with the move, or
        // they would stay behind on the old setting.
        std::set<Key> restored;
        for (const RestoreDevice& d : plan.devices)
            restored.insert({rosterKind(d.now.kind), d.now.serial});
        for (const WriteTarget& d : venueNow)
            if (!restored.count({rosterKind(d.kind), d.serial}))
                plan.others.push_back(d);
    }
    return plan;
}

// Left untranslated because it also heads the journal text.
QString restoreTitle(const RestorePlan& plan) {
    return QStringLiteral("恢复快照：%1").arg(plan.name);
}

QString restorePreview(const RestorePlan& plan) {
    QStringList lines;
    if (plan.isMove())
        lines << tr("全场更换信道/通讯密码（先终端，后基站）：频道 %1 -> %2%3")
                     .arg(plan.moveFrom->channel)
                     .arg(plan.moveTo->channel)
                     .arg(plan.moveTo->password ? tr("，通讯密码: 已修改") : QString());
    for (const RestoreDevice& d : plan.devices) {
        lines << deviceText(d.now);
        // A password shows only that it changed. The three-argument arg() replaces all places in
        // one pass, so a value that contains "%2" is not expanded again.
        for (const FieldChange& f : d.fields)
            lines << (f.password ? tr("  %1: 已修改").arg(f.field)
                                 : QStringLiteral("  %1: %2 -> %3").arg(f.field, f.before, f.after));
    }
    if (plan.isMove() && !plan.others.empty())
        lines << tr("其余 %1 台设备随全场更换信道/通讯密码").arg(plan.others.size());
    for (const RestoreSkip& s : plan.skipped)
        lines << tr("%1：不恢复，%2").arg(text::serialToScreen(s.serial), s.reason);
    for (const RestoreBookEntry& b : plan.book)
        lines << tr("通讯录 ID %1: %2 -> %3").arg(b.id).arg(bookName(b.now), bookName(b.name));
    for (const RestorePlanChange& p : plan.plans)
        lines << (p.plan ? tr("服务安排“%1”: 恢复为快照中的安排").arg(p.name)
                         : tr("服务安排“%1”: 删除（快照中没有）").arg(p.name));
    // A plan with nothing to do and a refused plan both still give text, with the refusal as the
    // last line.
    if (plan.empty())
        lines << tr("所选内容与现场相同，无需恢复。");
    if (!plan.refusal.isEmpty())
        lines << plan.refusal;
    return lines.join(u'\n') + u'\n';
}

RestoreRun::RestoreRun(RestorePorts ports, EngineOptions options, QObject* parent)
    : QObject(parent), m_ports(ports), m_options(std::move(options)) {}

RestoreRun::~RestoreRun() = default;

// A refusal found by the run itself comes first; otherwise the engine's is shown, which is why
// start() keeps the engine after the engine has refused.
QString RestoreRun::refusalText() const {
    if (!m_refusal.isEmpty())
        return m_refusal;
    return m_engine ? m_engine->refusalText() : QString();
}

// The order is what protects the venue: writes are opened first, book and plans are stored next,
// devices come last. True means the run is under way and tick() must follow; false means it did
// not start, and the refusal or failure texts say why.
bool RestoreRun::start(RestorePlan plan) {
    if (m_running || !plan.refusal.isEmpty()) {
        m_plan.refusal = plan.refusal;
        return false;
    }
    m_plan = std::move(plan);
    m_bookFailure.clear();
    m_planFailure.clear();
    m_cancelled = false;
    m_refusal.clear();
    // Both workers go, since the other methods decide by which pointer is set and an old engine
    // would hide a new move.
    m_engine.reset();
    m_move.reset();
    const QString title = restoreTitle(m_plan);
    if (m_plan.isMove()) {
        // The move's stages open the writes one by one; a PIN that keeps them shut is found here,
        // before the book or a plan is touched, as the engine finds it for plain writes.
        const ports::Status open = m_ports.get<ports::DeviceLink>().openWrites();
        if (!open) {
            m_refusal = open.detail;
            m_ports.get<ports::JournalPort>().addBatch(title,
                                                       QStringLiteral("写入被拒绝：%1").arg(open.detail));
            return false;
        }
    }
    if (!m_plan.isMove() && !m_plan.devices.empty()) {
        // The engine asks and opens the writes before anything is stored: a restore refused there
        // changes nothing. Its copies go out from the first tick on, after the stores below.
        m_engine = std::make_unique<WriteEngine>(
            ports::Ports<ports::DeviceLink, ports::JournalPort, ports::RosterPort>(m_ports), m_options);
        m_engine->setAsk(m_ask);
        std::vector<WriteTarget> targets;
        for (const RestoreDevice& d : m_plan.devices)
            targets.push_back(d.target);
        if (!m_engine->start(std::move(targets), title))
            return false;
        // Connected only after a successful start(), so nothing the engine emits while starting or
        // refusing reaches this object's listeners.
        connect(m_engine.get(), &WriteEngine::deviceFinished, this, &RestoreRun::deviceFinished);
        connect(m_engine.get(), &WriteEngine::finished, this, &RestoreRun::onEngineFinished);
    }
    m_running = true;
    if (!restoreStores()) {
        m_running = false;
        if (m_engine) {
            // The engine has already started and has to be called off. The text goes in before
            // cancel(), so that it is in place whatever the engine does on being cancelled.
            m_engine->setDescription(m_storesText);
            m_engine->cancel();
        } else {
            m_ports.get<ports::JournalPort>().addBatch(m_storesText, QStringLiteral("未恢复"));
        }
        return false;
    }
    // The engine runs already and only gets the final text; a move is started now that the stores
    // are done. With neither, the next tick() ends the run.
    if (m_engine)
        m_engine->setDescription(m_storesText);
    else if (m_plan.isMove())
        startDevices();
    return true;
}

// The two stores fail differently. A phone book failure returns false before any plan is touched
// and stops the run; plans that fail are collected in m_planFailure and the run goes on.
// m_storesText is set on both ways out, as the journal needs it.
bool RestoreRun::restoreStores() {
    QStringList lines{restoreTitle(m_plan)};
    lines << storeLines(m_plan);
    if (!m_plan.book.empty()) {
        ports::BookPort& book = m_ports.get<ports::BookPort>();
        const ports::Status stored = updateBook(BookPorts(m_ports), KV_JOURNAL_PHONEBOOK_IMPORT, [&] {
            for (const RestoreBookEntry& e : m_plan.book) {
                // Removing first lets an ID already in use take the snapshot's name. Without a
                // name the removal is the whole change.
                book.removeEntry(e.id);
                if (e.name)
                    book.insertEntry(e.id, *e.name);
            }
        });
        if (!stored) {
            m_bookFailure = phoneBookFailureText(stored.failure, stored.detail);
            // Line breaks in the failure become spaces, because the journal text is itself split
            // into lines. The replacement works on a copy, so m_bookFailure keeps its breaks.
            lines << QStringLiteral("通讯录未恢复：%1").arg(QString(m_bookFailure).replace(u'\n', u' '));
            m_storesText = lines.join(u'\n');
            return false;
        }
    }
    ports::PlanPort& plans = m_ports.get<ports::PlanPort>();
    QStringList failed;
    for (const RestorePlanChange& p : m_plan.plans) {
        const ports::Status done =
            p.plan ? plans.savePlan(p.name, p.plan->handsets) : plans.deletePlan(p.name);
        // Absent is no failure here: a plan to be deleted that is already gone is as wanted.
        if (!done && done.failure != ports::Failure::Absent)
            failed << QStringLiteral("%1（%2）").arg(p.name, done.detail);
    }
    if (!failed.isEmpty()) {
        m_planFailure = tr("服务安排未能恢复：%1").arg(failed.join(QStringLiteral("、")));
        lines << QStringLiteral("服务安排未能恢复：%1").arg(failed.join(QStringLiteral("、")));
    }
    m_storesText = lines.join(u'\n');
    return true;
}

// Needs moveFrom and moveTo, so it is called for a move only. For a device now on channel 5 whose
// snapshot says 7 with another name, the move is handed the new name with channel 5 and changes
// the channel itself.
void RestoreRun::startDevices() {
    m_move = std::make_unique<VenueMove>(
        ports::Ports<ports::DeviceLink, ports::JournalPort, ports::RosterPort>(m_ports), m_options);
    m_move->setTitle(restoreTitle(m_plan));
    std::vector<MoveDevice> devices;
    // The plan's devices first, so that a plan index is the move's.
    // Each as it stands now with the other fields restored: the move writes the setting itself, and
    // a device that showed the new one already would count as moved and not be written.
    for (const RestoreDevice& d : m_plan.devices)
        devices.push_back({withSetting(d.target, MoveSetting{channelOf(d.now), passwordOf(d.now)}),
                           Standing::Old, Reason::None});
    for (const WriteTarget& d : m_plan.others)
        devices.push_back({d, Standing::Old, Reason::None});
    m_move->plan(std::move(devices), *m_plan.moveFrom, *m_plan.moveTo);
    // Connected before start(), so a move that finishes at once is still noticed.
    connect(m_move.get(), &VenueMove::finished, this, &RestoreRun::onMoveFinished);
    m_move->start();
}

void RestoreRun::tick() {
    if (!m_running)
        return;
    if (m_engine)
        m_engine->tick();
    else if (m_move)
        m_move->tick();
    else
        end(); // the book and the plans alone: done on the first tick
}

// Stops the devices only. Book and plans were stored inside start() and stay as restored.
void RestoreRun::cancel() {
    m_cancelled = m_running;
    if (m_engine)
        m_engine->cancel();
    else if (m_move)
        m_move->cancel();
}

// Takes up only devices that did not succeed; book and plans are not stored again. False means the
// run is still going or there is nothing to retry.
bool RestoreRun::retryFailed() {
    if (m_running)
        return false;
    if (m_engine && m_engine->retryFailed()) {
        m_running = true;
        return true;
    }
    if (m_move && !m_move->stranded().empty()) {
        m_running = true;
        m_cancelled = false;
        m_move->start();
        return true;
    }
    return false;
}

// Adds no journal entry, unlike end(): the engine was given the text through setDescription().
void RestoreRun::onEngineFinished() {
    m_running = false;
    emit finished();
}

// Device results of a move are announced together at its finish, each index once, before
// finished() goes out.
void RestoreRun::onMoveFinished() {
    for (int i = 0; i < count(); ++i)
        emit deviceFinished(i);
    end();
}

// Closes a run that had no engine: one journal entry holds the store lines, then a line for each
// device, then the totals. finished() comes last, so a listener finds the entry made and the run
// stopped.
void RestoreRun::end() {
    m_running = false;
    QStringList lines{m_storesText};
    for (int i = 0; i < count(); ++i)
        lines << journalVerdictLine(target(i).serial, result(i));
    const QString outcome = count() == 0
                                ? QStringLiteral("已恢复")
                                : journalSummary(countOf(Verdict::Succeeded), countOf(Verdict::Failed),
                                                 countOf(Verdict::Cancelled), countOf(Verdict::Sent));
    m_ports.get<ports::JournalPort>().addBatch(lines.join(u'\n'), outcome);
    emit finished();
}

// The index must lie below count(). Without an engine or a move a default result comes back.
DeviceResult RestoreRun::result(int index) const {
    if (m_engine)
        return m_engine->result(index);
    DeviceResult r;
    if (!m_move)
        return r;
    const MoveDevice& d = m_move->devices()[static_cast<size_t>(index)];
    switch (d.standing) {
    case Standing::Moved:
        r.verdict = Verdict::Succeeded;
        break;
    case Standing::Sent:
        r.verdict = Verdict::Sent;
        break;
    case Standing::Old:
        // A device still on the old setting is waiting while the move runs. Afterwards it counts
        // as cancelled only if the run was cancelled and no reason was noted; a device that had
        // already failed for a reason stays failed after a cancel.
        r.verdict = m_move->isRunning()                       ? Verdict::Waiting
                    : m_cancelled && d.reason == Reason::None ? Verdict::Cancelled
                                                              : Verdict::Failed;
        r.reason = d.reason;
        break;
    }
    return r;
}

// Zero of zero for a run that restores only book and plans.
int RestoreRun::progressDone() const {
    return m_engine ? m_engine->runDone() : m_move ? m_move->progressDone() : 0;
}

int RestoreRun::progressSize() const {
    return m_engine ? m_engine->runSize() : m_move ? m_move->progressSize() : 0;
}

// Adds each comparison as 0 or 1. The results are read afresh on every call, so the count follows
// a run in progress.
int RestoreRun::countOf(Verdict verdict) const {
    int n = 0;
    for (int i = 0; i < count(); ++i)
        n += result(i).verdict == verdict;
    return n;
}

QString runSummaryText(const RestoreRun& run) {
    return runSummaryText(run.countOf(Verdict::Succeeded), run.countOf(Verdict::Failed),
                          run.countOf(Verdict::Cancelled), run.countOf(Verdict::Sent));
}

} // namespace qelvo::venue
