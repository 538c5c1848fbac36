/*
 * Writes records to terminals and base stations over the device link, a bounded number at a time,
 * and gives each device a verdict. A run starts with start() or retryFailed(), which first ask the
 * link to open writes; start() may also put a question to the operator when the run would take
 * terminals out of reach of the base stations. From then on the owner's calls of tick() drive
 * everything: each call moves the devices in flight one step, fills the free slots and ends the
 * run once nothing is left. Verdicts pass through decide(), which counts them and notes the
 * outcome of terminals in the journal, and endRun() adds the entry for the whole run.
 */
#include "venue/WriteEngine.h"

#include "device/DiscoverySeq.h"
#include "venue/Drift.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace qelvo::venue {

namespace {

// The outcomes a single terminal write leaves in the journal, so that both read alike.
const char* const JournalSucceeded = "设置成功。";
const char* const JournalFailed = "设置失败。";
const char* const JournalCancelled = "已取消";
const char* const JournalSent = "已发送，待确认";

bool isStation(const WriteTarget& t) {
    return t.kind == DeviceKind::BaseStation;
}

// The serial a terminal's record names, as the link takes it.
QByteArray recordSerial(const TerminalCfg& record) {
    // The length is bounded by the array, so a serial that fills it without a terminating zero is
    // read whole and no further.
    return QByteArray(record.Serial, static_cast<qsizetype>(qstrnlen(record.Serial, sizeof record.Serial)));
}

// A base station is known only by the target's own serial, even an empty one; a terminal with no
// serial in the target falls back to the one inside its record.
QByteArray serialOf(const WriteTarget& t) {
    return isStation(t) || !t.serial.isEmpty() ? t.serial : recordSerial(t.terminal);
}

// Brings both record types to one shape, so that the settings of terminals and base stations can
// be compared directly.
StationSetting settingOf(const WriteTarget& t) {
    return isStation(t) ? StationSetting{static_cast<int>(t.bs.Channel), t.bs.CommPassword}
                        : StationSetting{t.terminal.Channel, t.terminal.CommPassword};
}

// Channel and password must match on the same station: with stations on 5/111 and 7/222, the
// setting 5/222 is not within.
bool within(const StationSetting& s, const std::vector<StationSetting>& stations) {
    return std::any_of(stations.begin(), stations.end(), [&](const StationSetting& station) {
        return station.channel == s.channel && station.password == s.password;
    });
}

// Every device the roster knows with its settings now (the live record where it is online), and the
// run's terminals the service has heard; nothing when no base station is known, which judges nothing.
std::vector<WriteTarget> knownDevices(ports::DeviceLink& link, ports::RosterPort& rosterPort,
                                      std::span<const WriteTarget> targets) {
    std::vector<WriteTarget> roster;
    // A roster that fails part-way still judges by the devices it could read.
    for (const ports::RosterDevice& row : rosterPort.readRoster().value)
        if (!row.serial.isEmpty())
            roster.push_back(knownDevice(row));
    // Without a base station there is nothing to measure reach against; the empty list makes
    // judgeReach() return no question and mark no terminal as leaving.
    if (std::none_of(roster.begin(), roster.end(), isStation))
        return {};
    // Terminals outside the run matter only when the run moves base stations away from them.
    const bool stationsWritten = std::any_of(targets.begin(), targets.end(), isStation);
    // Keyed by serialOf(), so that a target whose serial stands only in its record is still
    // recognised in the roster.
    std::set<QByteArray> inRun;
    for (const WriteTarget& t : targets)
        inRun.insert(serialOf(t));
    std::vector<WriteTarget> known;
    std::set<QByteArray> serials;
    for (WriteTarget& device : roster) {
        // In a run of terminals only, the roster's other terminals are dropped here, while base
        // stations are kept in every case because reach is judged by them.
        if (!isStation(device) && !stationsWritten && !inRun.count(device.serial))
            continue;
        bool live = false;
        if (isStation(device)) {
            // What the link reports now replaces the roster's copy, which may be older; without a
            // report the roster's record stands.
            if (const std::optional<BsCfg> now = link.baseStation(device.serial)) {
                device.bs = *now;
                live = true;
            }
        } else if (const std::optional<TerminalCfg> now = link.terminal(device.serial)) {
            device.terminal = *now;
            live = true;
        }
        // A device neither kept nor heard now has no settings to judge by.
        if (live || device.hasRecord) {
            // Remembers who is already listed, so that the loop over the targets below does not
            // add a terminal twice. The serial is taken before the device is moved from.
            serials.insert(device.serial);
            known.push_back(std::move(device));
        }
    }
    for (const WriteTarget& t : targets) {
        if (isStation(t) || serials.count(serialOf(t)))
            continue;
        if (const std::optional<TerminalCfg> now = link.terminal(serialOf(t))) {
            // Copied from the target for its kind and serial, then given the reported record: the
            // target's own record holds the settings still to be written, not those the terminal
            // has now.
            WriteTarget heard = t;
            heard.terminal = *now;
            known.push_back(heard);
        }
    }
    return known;
}

} // namespace

// Compares the settings base stations use before the run with those they will use after it.
// Terminals of the run that change to a setting no station will serve are marked in leaves and
// raise the question; if there are none, terminals outside the run that lose their station raise
// it instead. An empty question means there is nothing to ask.
ReachJudgement judgeReach(std::span<const WriteTarget> targets, std::span<const WriteTarget> known) {
    ReachJudgement judgement;
    judgement.leaves.assign(targets.size(), false);
    // Points into the targets, which must outlive the call; if two targets share a serial, the
    // later one stands in the map.
    std::map<QByteArray, const WriteTarget*> written;
    for (const WriteTarget& t : targets)
        written[serialOf(t)] = &t;
    // For example, with stations A on 5/111 and B on 6/111 and a run that writes A to 7/111,
    // before holds 5/111 and 6/111, and after holds 6/111 and 7/111.
    std::vector<StationSetting> before, after;
    std::map<QByteArray, const WriteTarget*> terminalsNow;
    for (const WriteTarget& d : known) {
        if (isStation(d)) {
            before.push_back(settingOf(d));
            if (!written.count(d.serial))
                after.push_back(settingOf(d));
        } else {
            terminalsNow[serialOf(d)] = &d;
        }
    }
    if (before.empty())
        return judgement;
    // Stations of the run count with the settings they are about to get, including stations the
    // roster does not know.
    for (const WriteTarget& t : targets)
        if (isStation(t))
            after.push_back(settingOf(t));

    // The first terminal of the run that leaves, and which of its fields take it away.
    std::optional<StationSetting> leaving;
    bool channelChanges = false, passwordChanges = false;
    for (size_t i = 0; i < targets.size(); ++i) {
        const WriteTarget& t = targets[i];
        if (isStation(t))
            continue;
        const StationSetting to = settingOf(t);
        const auto now = terminalsNow.find(serialOf(t));
        // For a terminal with no known present settings both fields count as changed, so a station
        // must match its new channel and password together.
        const std::optional<StationSetting> from =
            now != terminalsNow.end() ? std::optional(settingOf(*now->second)) : std::nullopt;
        const bool channel = !from || from->channel != to.channel;
        const bool password = !from || from->password != to.password;
        // A terminal that keeps its channel and password is not judged as leaving, even if the run
        // moves its base station away.
        if (!channel && !password)
            continue;
        // Only the fields the run changes count: one that differs already was not this run's doing.
        const bool reached = std::any_of(after.begin(), after.end(), [&](const StationSetting& s) {
            // A field that stays the same is not compared. A terminal going from 5/111 to 7/111
            // counts as reached by a station on 7/222, since only its channel changes; if its
            // password changed too, the station would have to be on 7/111.
            return (!channel || s.channel == to.channel) && (!password || s.password == to.password);
        });
        if (reached)
            continue;
        // Every leaving terminal is marked, not just the first: start() keeps these marks, and
        // stepTerminal() uses them to take silence as sent rather than failed.
        judgement.leaves[i] = true;
        if (!leaving) {
            leaving = to;
            channelChanges = channel;
            passwordChanges = password;
        }
    }
    if (leaving) {
        // Asked separately for channel and password, to tell which of the two no station will use
        // and so choose the wording.
        const bool channelOn = std::any_of(after.begin(), after.end(), [&](const StationSetting& s) {
            return s.channel == leaving->channel;
        });
        const bool passwordOn = std::any_of(after.begin(), after.end(), [&](const StationSetting& s) {
            return s.password == leaving->password;
        });
        // The one-field texts are for when that field alone is the obstacle. If both fields change
        // and each is in use, but on different stations, the last text applies: stations on 7/111
        // and 8/222 do not serve a terminal going to 7/222.
        if (channelChanges && (!passwordChanges || passwordOn) && !channelOn)
            judgement.question =
                QCoreApplication::translate(
                    "qelvo::bulk", "所选终端将改到频道 %1，全场基站都不在该频道：改后这些终端将联系不到基站。"
                                   "要更换全场的频道，请用“更换信道/通讯密码...”。仍要继续？")
                    .arg(leaving->channel);
        else if (passwordChanges && (!channelChanges || channelOn) && !passwordOn)
            judgement.question = QCoreApplication::translate(
                "qelvo::bulk",
                "所选终端将改用新的通讯密码，全场基站都不用该密码：改后这些终端将联系不到基站。"
                "要更换全场的通讯密码，请用“更换信道/通讯密码...”。仍要继续？");
        else
            judgement.question =
                QCoreApplication::translate(
                    "qelvo::bulk",
                    "所选终端将改到频道 %1 并改用新的通讯密码，全场没有基站同时在该频道、用该密码："
                    "改后这些终端将联系不到基站。要更换全场的频道和通讯密码，请用“更换信道/通讯密码...”。"
                    "仍要继续？")
                    .arg(leaving->channel);
        // Only one question is asked per run, and terminals that leave take precedence over
        // terminals left behind.
        return judgement;
    }
    // Terminals outside the run whose base stations the run moves away from them.
    int leftBehind = 0;
    // Counts only terminals that a station serves now and none will serve afterwards. If the sole
    // station goes from 5/111 to 7/111, a terminal on 5/111 counts, while one on 9/111 does not,
    // as it had no station before either.
    for (const auto& [serial, d] : terminalsNow) {
        const StationSetting s = settingOf(*d);
        if (!written.count(serial) && within(s, before) && !within(s, after))
            ++leftBehind;
    }
    if (leftBehind > 0)
        judgement.question =
            QCoreApplication::translate(
                "qelvo::venue",
                "写入后，%1 台终端所在的频道和通讯密码将没有基站使用：这些终端将联系不到基站。"
                "要更换全场的频道或通讯密码，请用“更换信道/通讯密码...”。仍要继续？")
                .arg(leftBehind);
    return judgement;
}

// QT_TRANSLATE_NOOP only marks the text for the translation tools, so the source text itself is
// returned whatever language is installed. The journal lines are built from it.
QString verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Waiting:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "等待"));
    case Verdict::Running:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "进行中"));
    case Verdict::Succeeded:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "成功"));
    case Verdict::Failed:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "失败"));
    case Verdict::Cancelled:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "已取消"));
    case Verdict::Sent:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "已发送"));
    }
    return {};
}

// Marked but not translated, like verdictText(). Reason::None gives an empty string, and
// journalVerdictLine() then leaves the brackets out.
QString reasonText(Reason reason) {
    switch (reason) {
    case Reason::None:
        return {};
    case Reason::NoAnswer:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "未响应"));
    case Reason::NotApplied:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "设置未生效"));
    case Reason::NotSent:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::venue", "未能发送"));
    }
    return {};
}

// Having the roster is what lets start() judge reach; an engine built by the other constructor has
// none and starts without that question.
WriteEngine::WriteEngine(EnginePorts ports, EngineOptions options, QObject* parent)
    : WriteEngine(ports.get<ports::DeviceLink>(), ports.get<ports::JournalPort>(), std::move(options),
                  parent) {
    m_roster = &ports.get<ports::RosterPort>();
}

WriteEngine::WriteEngine(ports::DeviceLink& link, ports::JournalPort& journal, EngineOptions options,
                         QObject* parent)
    : QObject(parent), m_link(link), m_journal(journal), m_roster(nullptr), m_options(std::move(options)) {
    // The limits are raised to values the stepping can work with: with no slot in flight, tick()
    // would never start a device and a run would never end. For resendEvery zero stays allowed and
    // means no copies beyond the first terminalWrites.
    m_options.maxInFlight = std::max(1, m_options.maxInFlight);
    m_options.attempts = std::max(1, m_options.attempts);
    m_options.terminalWrites = std::max(1, m_options.terminalWrites);
    m_options.resendEvery = std::max(0, m_options.resendEvery);
    m_options.terminalConfirmTicks = std::max(1, m_options.terminalConfirmTicks);
    m_options.bsConfirmTicks = std::max(1, m_options.bsConfirmTicks);
}

bool WriteEngine::openWrites(const QString& description) {
    // Before anything of the run happens (a terminal is forgotten before its write): a run the PIN
    // keeps shut leaves every device as it was.
    const ports::Status open = m_link.openWrites();
    // Cleared when the link opens, so that a refusal from an earlier try does not linger.
    m_refusal = open.ok() ? QString() : open.detail;
    if (!open)
        m_journal.addBatch(description,
                           QStringLiteral("%1：%2").arg(QStringLiteral("写入被拒绝"), open.detail));
    return open.ok();
}

// Returns false, with no device written, if a run is under way, the link refuses writes or the
// operator declines the question. With no targets it still returns true, but finished() has been
// emitted by then.
bool WriteEngine::start(std::vector<WriteTarget> targets, const QString& description) {
    if (m_running || !openWrites(description))
        return false;
    std::vector<bool> leaves(targets.size(), false);
    if (!m_options.venueMove && m_roster) {
        ReachJudgement reach = judgeReach(targets, knownDevices(m_link, *m_roster, targets));
        // With no m_ask set there is nobody to agree, so a question then counts as declined.
        if (!reach.question.isEmpty() && !(m_ask && m_ask(reach.question)))
            return false;
        leaves = std::move(reach.leaves);
    }
    // The engine's state is replaced only from here on, so a start that was turned down leaves the
    // targets and results of the run before in place, and retryFailed() still works on them.
    m_leaves = std::move(leaves);
    m_targets = std::move(targets);
    m_devices.assign(m_targets.size(), Device{});
    m_description = description;
    std::vector<int> members(m_targets.size());
    for (size_t i = 0; i < members.size(); ++i)
        members[i] = static_cast<int>(i);
    beginRun(std::move(members));
    return true;
}

// Runs the devices with verdict Failed again under their old indices; those sent or cancelled are
// not taken. Targets, description and the marks in m_leaves stay as start() set them, and reach is
// not asked about again.
bool WriteEngine::retryFailed() {
    if (m_running || !openWrites(m_description))
        return false;
    std::vector<int> members;
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].result.verdict == Verdict::Failed)
            members.push_back(static_cast<int>(i));
    if (members.empty())
        return false;
    beginRun(std::move(members));
    return true;
}

// Members start from a blank state, losing their earlier result. Devices outside the run keep
// theirs but lose inRun, which keeps them out of the journal's counts.
void WriteEngine::beginRun(std::vector<int> members) {
    for (Device& d : m_devices)
        d.inRun = false;
    for (int index : members) {
        Device& d = m_devices[static_cast<size_t>(index)];
        d = Device{};
        d.inRun = true;
    }
    m_run = std::move(members);
    m_nextToStart = 0;
    m_inFlight.clear();
    m_runDone = 0;
    m_running = true;
    // An empty run ends at once and leaves no journal entry, but finished() is still emitted.
    if (m_run.empty())
        endRun();
}

void WriteEngine::tick() {
    if (!m_running)
        return;
    // Devices under way first, so that the slots they free are taken in the same tick.
    std::vector<int> still;
    still.reserve(m_inFlight.size());
    for (int index : m_inFlight) {
        const bool done =
            target(index).kind == DeviceKind::BaseStation ? stepBaseStation(index) : stepTerminal(index);
        if (!done)
            still.push_back(index);
    }
    m_inFlight.swap(still);
    // The slots free are taken in groups, each announced before any copy of it goes out; a device
    // that ends at once (nothing to address) frees its slot for the next group.
    while (inFlight() < m_options.maxInFlight && m_nextToStart < m_run.size()) {
        // For example, with maxInFlight 4, one device in flight and ten waiting, min(3, 10) gives
        // a group of three.
        const size_t starting =
            std::min(static_cast<size_t>(m_options.maxInFlight - inFlight()), m_run.size() - m_nextToStart);
        const auto first = m_run.begin() + static_cast<std::ptrdiff_t>(m_nextToStart);
        // Emitted before the first step of any of the group, so that a listener can record who is
        // about to be written before a copy is out.
        emit aboutToSend(std::vector<int>(first, first + static_cast<std::ptrdiff_t>(starting)));
        for (size_t n = 0; n < starting; ++n) {
            const int index = m_run[m_nextToStart++];
            Device& d = m_devices[static_cast<size_t>(index)];
            // The first step follows in this same tick, so a device is never in flight without
            // having been stepped.
            d.result.verdict = Verdict::Running;
            d.result.attempts = 1;
            const bool done =
                target(index).kind == DeviceKind::BaseStation ? stepBaseStation(index) : stepTerminal(index);
            if (!done)
                m_inFlight.push_back(index);
        }
    }
    // Checked after the slots were filled, so the run ends in the same tick as its last verdict.
    if (m_inFlight.empty() && m_nextToStart >= m_run.size())
        endRun();
}

// Takes one terminal one tick further and returns true once it has its verdict. An attempt forgets
// what the terminal last reported, sends copies of the record, then asks and compares each report
// until it matches or the ticks run out.
bool WriteEngine::stepTerminal(int index) {
    Device& d = m_devices[static_cast<size_t>(index)];
    TerminalCfg& record = m_targets[static_cast<size_t>(index)].terminal;
    // A record whose read found nothing names no terminal: every call would address nobody.
    if (record.Serial[0] == '\0') {
        // The step counter is still zero here, so decide() writes no outcome to the journal for a
        // terminal that cannot be named.
        decide(index, Verdict::Failed, Reason::NotSent);
        return true;
    }
    const QByteArray serial = recordSerial(record);
    const int step = d.step++;
    const bool stepByStep = m_options.stepByStep;
    if (step == 0) {
        // Reset for each attempt, since attemptFailed() comes back here by setting the step to
        // zero, and the reason must tell about the latest attempt.
        d.heard = false;
        d.sent = false;
        // Forgotten first: only a report made after this can confirm the write.
        m_link.forgetTerminal(serial);
        m_link.dropTerminalRow(serial);
        if (stepByStep)
            return false;
    }
    // Out of the base stations' reach with its new settings: a copy that took leaves it silent.
    const bool later = m_options.confirmLater || m_leaves[static_cast<size_t>(index)];
    // Reports are looked at up to and including step terminalConfirmTicks; with a value of 10,
    // step 11 gives the verdict.
    if (step > m_options.terminalConfirmTicks) {
        // Silence counts as sent only if the link accepted a copy and the terminal was not heard
        // with other settings during the attempt; otherwise the attempt has failed.
        if (later && d.sent && !d.heard) {
            decide(index, Verdict::Sent, Reason::None);
            return true;
        }
        return attemptFailed(index);
    }
    const int writes = m_options.terminalWrites;
    const int copy = stepByStep ? step - 1 : step; // which copy this tick's would be
    const int resend = m_options.resendEvery;
    // With terminalWrites 2 and resendEvery 3, copies 0 and 1 go out, then copies 4 and 7, as (4 -
    // 2 + 1) % 3 and (7 - 2 + 1) % 3 are zero. Step by step, each goes out one tick later, because
    // step 0 only forgets.
    if (copy < writes || (resend > 0 && (copy - writes + 1) % resend == 0)) {
        ownWrites().sent(target(index));
        // The write stands before the "or" on purpose: the other way round, one accepted copy
        // would keep all later ones from going out. One accepted copy is enough for the attempt to
        // count as sent.
        d.sent = m_link.writeTerminal(record).ok() || d.sent;
    }
    // Asking starts on the tick after the first copy, right behind the second one; step by step,
    // on the tick after the last.
    if (step == 0 || (stepByStep && copy < writes))
        return false;
    m_link.askTerminal(nextDiscoverySeq(), serial);
    if (const std::optional<TerminalCfg> reported = m_link.terminal(serial)) {
        // A terminal that restarted and missed every copy answers with its old settings.
        if (holdsWrittenSettings(*reported, record)) {
            decide(index, Verdict::Succeeded, Reason::None);
            return true;
        }
        // Old settings do not end the attempt: a later copy may still take, so asking goes on
        // until the ticks run out. The mark makes the reason NotApplied instead of NoAnswer.
        d.heard = true;
        // Forgotten again, so that only a report made after this one can tell it is still there.
        if (later)
            m_link.forgetTerminal(serial);
    }
    return false;
}

// Sends the record once per attempt, then waits for the station's own report; unlike a terminal it
// is neither asked nor sent further copies within the attempt.
bool WriteEngine::stepBaseStation(int index) {
    Device& d = m_devices[static_cast<size_t>(index)];
    const WriteTarget& t = target(index);
    BsCfg& record = m_targets[static_cast<size_t>(index)].bs;
    if (t.serial.isEmpty()) {
        decide(index, Verdict::Failed, Reason::NotSent);
        return true;
    }
    const int step = d.step++;
    if (step == 0) {
        d.heard = false;
        // Cleared in the engine's own copy of the record, so the field goes out as zero whatever
        // the caller put there.
        record.Reserved40 = 0;
        ownWrites().sent(t);
        d.sent = m_link.writeBaseStation(t.serial, record).ok();
        // A write the link did not accept uses up the attempt at once; if another is left, it
        // begins on the next tick.
        if (!d.sent)
            return attemptFailed(index);
        // Asked after the write went out: a station that was not sent anything keeps its row.
        m_link.dropBaseStationRow(t.serial);
        return false;
    }
    // The service holds back what the station said before the write, so a record found now was
    // reported after its restart.
    if (const std::optional<BsCfg> reported = m_link.baseStation(t.serial)) {
        if (holdsWrittenSettings(*reported, record)) {
            decide(index, Verdict::Succeeded, Reason::None);
            return true;
        }
        // A report with other settings ends the attempt straight away, where a terminal would be
        // given the rest of its ticks.
        d.heard = true;
        return attemptFailed(index);
    }
    // The last report is looked for on step bsConfirmTicks itself: with a value of 1, the tick
    // after the write is the only one that can confirm it.
    if (step >= m_options.bsConfirmTicks)
        return attemptFailed(index);
    return false;
}

// Returns false while another attempt is left, which keeps the device in its slot, and the step of
// zero makes the next tick begin afresh. With attempts set to 2, the first failure raises the
// count to 2 and the second gives the verdict.
bool WriteEngine::attemptFailed(int index) {
    Device& d = m_devices[static_cast<size_t>(index)];
    // Not sent comes first, because a terminal may answer with its old settings though no copy
    // went out, and that answer says nothing about the write.
    const Reason reason = !d.sent ? Reason::NotSent : d.heard ? Reason::NotApplied : Reason::NoAnswer;
    if (d.result.attempts < m_options.attempts) {
        ++d.result.attempts;
        d.step = 0;
        d.result.reason = reason; // why the last attempt failed, while the next one runs
        return false;
    }
    decide(index, Verdict::Failed, reason);
    return true;
}

// Makes a verdict final, so it must be called once per device and run: m_runDone grows with each
// call. Result and count are set before deviceFinished(), so a listener finds them up to date.
void WriteEngine::decide(int index, Verdict verdict, Reason reason) {
    Device& d = m_devices[static_cast<size_t>(index)];
    d.result.verdict = verdict;
    d.result.reason = reason;
    ++m_runDone;
    const WriteTarget& t = target(index);
    // A terminal without a serial, or one cancelled while waiting for its turn, has step zero and
    // gets no outcome.
    if (t.kind != DeviceKind::BaseStation && d.step > 0) {
        // The base station's outcome is the journal's own, from its report after the restart.
        const char* outcome = verdict == Verdict::Succeeded ? JournalSucceeded
                              : verdict == Verdict::Failed  ? JournalFailed
                              : verdict == Verdict::Sent    ? JournalSent
                                                            : JournalCancelled;
        // The owner may word the outcome itself through outcomeText; the fixed texts are used only
        // when it is not set.
        m_journal.setOutcome(KV_JOURNAL_TERMINAL_WRITE, recordSerial(t.terminal),
                             m_options.outcomeText ? m_options.outcomeText(verdict)
                                                   : QString::fromUtf8(outcome));
    }
    emit deviceFinished(index);
}

// Devices in flight and those still waiting all get the verdict Cancelled, so each member of the
// run has one when endRun() writes the entry. Copies already out are not called back.
void WriteEngine::cancel() {
    if (!m_running)
        return;
    for (int index : m_inFlight)
        decide(index, Verdict::Cancelled, Reason::None);
    m_inFlight.clear();
    while (m_nextToStart < m_run.size())
        decide(m_run[m_nextToStart++], Verdict::Cancelled, Reason::None);
    endRun();
}

void WriteEngine::endRun() {
    // Cleared before finished() goes out, so that a listener may start the next run from its
    // handler.
    m_running = false;
    if (!m_run.empty() && m_options.batchEntry) {
        if (m_options.venueMove)
            m_journal.addMove(batchText(), summary());
        else
            m_journal.addBatch(batchText(), summary());
    }
    emit finished();
}

// Counts the present run only. If 2 of 10 devices failed and the retry brings one of them through,
// the journal's summary of the retry reads 1 succeeded and 1 failed, not 9 and 1.
int WriteEngine::countOf(Verdict verdict) const {
    return static_cast<int>(std::count_if(m_devices.begin(), m_devices.end(), [verdict](const Device& d) {
        return d.inRun && d.result.verdict == verdict;
    }));
}

QString WriteEngine::summary() const {
    return journalSummary(countOf(Verdict::Succeeded), countOf(Verdict::Failed), countOf(Verdict::Cancelled),
                          countOf(Verdict::Sent));
}

// The first two counts are shown even when zero, the others only when there are any: 3, 1, 0, 2
// gives "3 成功 / 1 失败 / 2 已发送".
QString journalSummary(int succeeded, int failed, int cancelled, int sent) {
    QString text = QStringLiteral("%1 成功 / %2 失败").arg(succeeded).arg(failed);
    if (cancelled)
        text += QStringLiteral(" / %1 已取消").arg(cancelled);
    if (sent)
        text += QStringLiteral(" / %1 已发送").arg(sent);
    return text;
}

// A failure reads like "A1: 失败（未响应）"; without a reason the line ends after the verdict.
QString journalVerdictLine(const QByteArray& serial, const DeviceResult& result) {
    QString line = QString::fromLatin1(serial) + QStringLiteral(": ") + verdictText(result.verdict);
    if (result.reason != Reason::None)
        line += QStringLiteral("（%1）").arg(reasonText(result.reason));
    return line;
}

// The description comes first if there is one, then one line per member of the run in the order
// they were started, so a retry lists only the devices it took.
QString WriteEngine::batchText() const {
    QStringList lines;
    if (!m_description.isEmpty())
        lines << m_description;
    for (int index : m_run)
        lines << journalVerdictLine(target(index).serial, result(index));
    return lines.join(u'\n');
}

// Decides whether a write took, so a field left out here cannot make it fail. The name is compared
// up to its terminating zero, and bytes behind that do not matter; the list and the tables must
// match byte for byte.
bool WriteEngine::holdsWrittenSettings(const TerminalCfg& reported, const TerminalCfg& w) {
    return reported.Id == w.Id && reported.Channel == w.Channel && reported.CommPassword == w.CommPassword &&
           reported.RoamMode == w.RoamMode &&
           std::strncmp(reported.UserName, w.UserName, sizeof w.UserName) == 0 &&
           std::memcmp(reported.RoamList, w.RoamList, sizeof w.RoamList) == 0 &&
           std::memcmp(reported.PriorityTables, w.PriorityTables, sizeof w.PriorityTables) == 0 &&
           std::memcmp(reported.SecondaryTables, w.SecondaryTables, sizeof w.SecondaryTables) == 0;
}

// Only these fields decide whether the station took the write; Reserved40, which is cleared before
// sending, is not among them.
bool WriteEngine::holdsWrittenSettings(const BsCfg& reported, const BsCfg& w) {
    return reported.Channel == w.Channel && reported.CommPassword == w.CommPassword &&
           reported.AreaPassword == w.AreaPassword && reported.IpAddress == w.IpAddress &&
           reported.SubnetMask == w.SubnetMask && reported.Gateway == w.Gateway &&
           reported.ServerAddress == w.ServerAddress && reported.Proxy1 == w.Proxy1 &&
           reported.Proxy2 == w.Proxy2 && reported.Proxy3 == w.Proxy3;
}

// Takes in the devices of earlier runs as well, without looking at inRun, so after a retry it
// tells how the whole set of targets stands.
QString runSummaryText(const WriteEngine& engine) {
    int succeeded = 0, failed = 0, cancelled = 0, sent = 0;
    for (int i = 0; i < engine.count(); ++i) {
        const Verdict v = engine.result(i).verdict;
        // Each comparison adds one or zero; devices still waiting or running add to none of the
        // counts.
        succeeded += v == Verdict::Succeeded;
        failed += v == Verdict::Failed;
        cancelled += v == Verdict::Cancelled;
        sent += v == Verdict::Sent;
    }
    return runSummaryText(succeeded, failed, cancelled, sent);
}

// Built like journalSummary(), but through translate(), so this text follows the installed
// language while the journal's stays the same.
QString runSummaryText(int succeeded, int failed, int cancelled, int sent) {
    QString text = QCoreApplication::translate("qelvo::bulk", "%1 成功 / %2 失败").arg(succeeded).arg(failed);
    if (cancelled)
        text += QCoreApplication::translate("qelvo::bulk", " / %1 已取消").arg(cancelled);
    // Out of reach after the copies went out: most likely taken, not confirmed.
    if (sent)
        text += QCoreApplication::translate("qelvo::bulk", " / %1 已发送").arg(sent);
    return text;
}

} // namespace qelvo::venue
