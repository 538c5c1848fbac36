/*
 * Steps many device writes side by side as a tick-driven state machine and turns each one into a
 * verdict. start() or retryFailed() hands a list of indices to beginRun(); from then on progress
 * comes from tick(), which advances the devices in flight and then fills free slots from m_run.
 * The two step functions send, ask and compare; a failed attempt goes through attemptFailed(),
 * which either rewinds the device or passes it to decide(). The run closes in endRun(), which
 * journals the batch and emits finished(). m_targets and m_devices are parallel, so one index
 * names a device in both.
 */
#include "venue/WriteEngine.h"

#include "device/KvDevice.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace qelvo::venue {

namespace {

// The outcomes a single terminal write leaves in the journal, so that both read alike.
const char* const JournalSucceeded = "设置成功。";
const char* const JournalFailed = "设置失败。";
const char* const JournalCancelled = "已取消";
const char* const JournalSent = "已发送，待确认";

} // namespace

// QT_TRANSLATE_NOOP only marks the text for extraction, so the source text itself is returned, and
// batchText() writes it into the journal as it stands. The return after the switch covers a value
// outside the enum.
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

// Each limit is raised to at least 1 because the stepping relies on it: with maxInFlight at 0 no
// device would ever start and the run would never end, and resendEvery is a divisor in
// stepTerminal().
WriteEngine::WriteEngine(KvDevice& device, EngineOptions options, QObject* parent)
    : QObject(parent), m_device(device), m_options(options) {
    m_options.maxInFlight = std::max(1, m_options.maxInFlight);
    m_options.attempts = std::max(1, m_options.attempts);
    m_options.terminalWrites = std::max(1, m_options.terminalWrites);
    m_options.resendEvery = std::max(1, m_options.resendEvery);
    m_options.terminalConfirmTicks = std::max(1, m_options.terminalConfirmTicks);
    m_options.bsConfirmTicks = std::max(1, m_options.bsConfirmTicks);
}

// Ignored while a run is going. An empty target list ends at once, so finished() is then emitted
// before start() returns.
void WriteEngine::start(std::vector<WriteTarget> targets, const QString& description) {
    if (m_running)
        return;
    m_targets = std::move(targets);
    m_devices.assign(m_targets.size(), Device{});
    m_description = description;
    std::vector<int> members(m_targets.size());
    for (size_t i = 0; i < members.size(); ++i)
        members[i] = static_cast<int>(i);
    beginRun(std::move(members));
}

// Targets, description and indices stay those of the last start(), so result(index) still means
// the same device. Cancelled and Sent devices are not picked up, only Failed ones.
bool WriteEngine::retryFailed() {
    if (m_running)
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

// Clears inRun on every device but resets only the members, so after a retry the others keep their
// earlier verdict while countOf() leaves them out.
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
    // A device decided on its very first step takes no slot, so the loop goes straight on to the
    // next. With 40 targets and 32 slots, the first tick starts 32; if three of them are decided
    // on a later tick, three of the waiting eight start in that same tick.
    while (static_cast<int>(m_inFlight.size()) < m_options.maxInFlight && m_nextToStart < m_run.size()) {
        const int index = m_run[m_nextToStart++];
        Device& d = m_devices[static_cast<size_t>(index)];
        d.result.verdict = Verdict::Running;
        d.result.attempts = 1;
        const bool done =
            target(index).kind == DeviceKind::BaseStation ? stepBaseStation(index) : stepTerminal(index);
        if (!done)
            m_inFlight.push_back(index);
    }
    if (m_inFlight.empty() && m_nextToStart >= m_run.size())
        endRun();
}

// With the default options an attempt sends at steps 0 and 1 and again at 11, 21 and 31, asks and
// looks at steps 1 to 40, and is given up at step 41.
bool WriteEngine::stepTerminal(int index) {
    Device& d = m_devices[static_cast<size_t>(index)];
    TerminalCfg& record = m_targets[static_cast<size_t>(index)].terminal;
    // A record whose read found nothing names no terminal: every call would address nobody.
    if (record.Serial[0] == '\0') {
        decide(index, Verdict::Failed, Reason::NotSent);
        return true;
    }
    // Counted up before anything is decided: decide() takes a step of 0 to mean there is no
    // journal outcome to set, which is why the empty serial above returns before this line.
    const int step = d.step++;
    if (step == 0) {
        d.heard = false;
        d.sent = false;
        // Forgotten first: only a report made after this can confirm the write.
        m_device.deleteOnlineTerminal(record.Serial);
        m_device.terminalGone(record.Serial);
    }
    // Sent needs both a copy that went out and silence throughout this attempt. A terminal heard
    // with other settings goes to attemptFailed() even under confirmLater.
    if (step > m_options.terminalConfirmTicks) {
        if (m_options.confirmLater && d.sent && !d.heard) {
            decide(index, Verdict::Sent, Reason::None);
            return true;
        }
        return attemptFailed(index);
    }
    const int writes = m_options.terminalWrites;
    // The call stands left of the || so that it is made even when d.sent is already true; one copy
    // that went out is enough to keep the flag set for the attempt.
    if (step < writes || (step - writes + 1) % m_options.resendEvery == 0)
        d.sent = m_device.terminalSetConfig(&record) == 0 || d.sent;
    // Asking starts on the tick after the first copy, right behind the second one.
    if (step == 0)
        return false;
    m_device.terminalConfigDiscovery(nextDiscoverySeq(), record.Serial);
    TerminalCfg reported{};
    if (m_device.findOnlineTerminalCfg(record.Serial, &reported) != 0) {
        // A terminal that restarted and missed every copy answers with its old settings.
        if (holdsWrittenSettings(reported, record)) {
            decide(index, Verdict::Succeeded, Reason::None);
            return true;
        }
        d.heard = true;
        // Forgotten again, so that only a report made after this one can tell it is still there.
        if (m_options.confirmLater)
            m_device.deleteOnlineTerminal(record.Serial);
    }
    return false;
}

// Unlike a terminal, a station gets one copy per attempt, and a report with other settings ends
// the attempt at once instead of being waited out.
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
        record.Reserved40 = 0;
        d.sent = m_device.bsSetConfig(t.serial.constData(), &record) == 0;
        // A refused send uses up the attempt without waiting. With two attempts, two refusals on
        // consecutive ticks already end in Failed with NotSent.
        if (!d.sent)
            return attemptFailed(index);
        // Asked after the write went out: a station that was not sent anything keeps its row.
        m_device.bsGone(t.serial.constData());
        return false;
    }
    // The service holds back what the station said before the write, so a record found now was
    // reported after its restart.
    BsCfg reported{};
    if (m_device.findOnlineBsCfg(t.serial.constData(), &reported) != 0) {
        if (holdsWrittenSettings(reported, record)) {
            decide(index, Verdict::Succeeded, Reason::None);
            return true;
        }
        d.heard = true;
        return attemptFailed(index);
    }
    // Checked after the look for a report, so a station that comes back on the last tick is still
    // confirmed. With 300 ticks, steps 1 to 300 each look once.
    if (step >= m_options.bsConfirmTicks)
        return attemptFailed(index);
    return false;
}

// The reason goes by what is known first: nothing sent, then heard with other settings, then
// silence. While attempts remain it returns false, so the device keeps its slot, and the step of 0
// makes the next tick open a new attempt that resets heard and sent. With attempts at 2, the first
// failure raises the count from 1 to 2 and the second one decides.
bool WriteEngine::attemptFailed(int index) {
    Device& d = m_devices[static_cast<size_t>(index)];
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

// Every final verdict passes through here exactly once per device and run, which keeps m_runDone
// right. The result and the count are updated before the signal, so a slot already sees this
// device as done.
void WriteEngine::decide(int index, Verdict verdict, Reason reason) {
    Device& d = m_devices[static_cast<size_t>(index)];
    d.result.verdict = verdict;
    d.result.reason = reason;
    ++m_runDone;
    const WriteTarget& t = target(index);
    if (t.kind != DeviceKind::BaseStation && d.step > 0) {
        // The base station's outcome is the journal's own, from its report after the restart.
        const char* outcome = verdict == Verdict::Succeeded ? JournalSucceeded
                              : verdict == Verdict::Failed  ? JournalFailed
                              : verdict == Verdict::Sent    ? JournalSent
                                                            : JournalCancelled;
        m_device.journalSetOutcome(KV_JOURNAL_TERMINAL_WRITE, t.terminal.Serial, outcome);
    }
    emit deviceFinished(index);
}

// Devices in flight are decided before the waiting ones, which never started and so keep 0
// attempts. Verdicts already given are left alone, and the batch entry lists all of them together.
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

// m_running drops first so that a slot on finished() can start a new run or a retry. An empty run
// leaves no journal entry but still emits the signal.
void WriteEngine::endRun() {
    m_running = false;
    if (!m_run.empty()) {
        const QByteArray changes = batchText().toUtf8();
        const QByteArray outcome = summary().toUtf8();
        m_device.journalAddBatch(changes.constData(), outcome.constData());
    }
    emit finished();
}

// Counts the latest run only: if one of 12 devices failed and its retry succeeds, summary() then
// reads 1 成功 / 0 失败, not 12.
int WriteEngine::countOf(Verdict verdict) const {
    return static_cast<int>(std::count_if(m_devices.begin(), m_devices.end(), [verdict](const Device& d) {
        return d.inRun && d.result.verdict == verdict;
    }));
}

QString WriteEngine::summary() const {
    QString text =
        QStringLiteral("%1 成功 / %2 失败").arg(countOf(Verdict::Succeeded)).arg(countOf(Verdict::Failed));
    if (const int cancelled = countOf(Verdict::Cancelled))
        text += QStringLiteral(" / %1 已取消").arg(cancelled);
    if (const int sent = countOf(Verdict::Sent))
        text += QStringLiteral(" / %1 已发送").arg(sent);
    return text;
}

// Lists devices in the order the run started them. A device that succeeded on its second attempt
// shows no reason, because decide() has overwritten the one kept from the first.
QString WriteEngine::batchText() const {
    QStringList lines;
    if (!m_description.isEmpty())
        lines << m_description;
    for (int index : m_run) {
        const DeviceResult& r = result(index);
        QString line =
            QString::fromLatin1(target(index).serial) + QStringLiteral(": ") + verdictText(r.verdict);
        if (r.reason != Reason::None)
            line += QStringLiteral("（%1）").arg(reasonText(r.reason));
        lines << line;
    }
    return lines.join(u'\n');
}

// The name is compared up to its terminator, so bytes behind it do not matter, and the size bound
// covers a name that fills the array. The lists are compared byte for byte: the same entries in
// another order count as not applied.
bool WriteEngine::holdsWrittenSettings(const TerminalCfg& reported, const TerminalCfg& w) {
    return reported.Id == w.Id && reported.Channel == w.Channel && reported.CommPassword == w.CommPassword &&
           reported.RoamMode == w.RoamMode &&
           std::strncmp(reported.UserName, w.UserName, sizeof w.UserName) == 0 &&
           std::memcmp(reported.RoamList, w.RoamList, sizeof w.RoamList) == 0 &&
           std::memcmp(reported.PriorityTables, w.PriorityTables, sizeof w.PriorityTables) == 0 &&
           std::memcmp(reported.SecondaryTables, w.SecondaryTables, sizeof w.SecondaryTables) == 0;
}

// Only the fields named here decide a station's verdict; a difference elsewhere in the record,
// such as in Reserved40, does not fail the write.
bool WriteEngine::holdsWrittenSettings(const BsCfg& reported, const BsCfg& w) {
    return reported.Channel == w.Channel && reported.CommPassword == w.CommPassword &&
           reported.AreaPassword == w.AreaPassword && reported.IpAddress == w.IpAddress &&
           reported.SubnetMask == w.SubnetMask && reported.Gateway == w.Gateway &&
           reported.ServerAddress == w.ServerAddress && reported.Proxy1 == w.Proxy1 &&
           reported.Proxy2 == w.Proxy2 && reported.Proxy3 == w.Proxy3;
}

} // namespace qelvo::venue
