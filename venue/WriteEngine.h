#pragma once

#include "venue/DeviceKind.h"
#include "venue/KnownDevice.h"

#include "device/api/records.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/Ports.h"
#include "device/ports/RosterPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qelvo::venue {

/** What the engine writes through, journals each device's verdict in, and judges reach by. */
using EnginePorts = ports::Ports<ports::DeviceLink, ports::JournalPort, ports::RosterPort>;

/** One device and the whole record it is to hold (read-modify-write: the rest as last read). */
using WriteTarget = KnownDevice;

enum class Verdict { Waiting, Running, Succeeded, Failed, Cancelled, Sent };
enum class Reason { None, NoAnswer, NotApplied, NotSent };

/** "等待", "进行中", "成功", "失败", "已取消", "已发送". */
QString verdictText(Verdict verdict);
/** "", "未响应", "设置未生效", "未能发送". */
QString reasonText(Reason reason);

struct DeviceResult {
    Verdict verdict = Verdict::Waiting;
    Reason reason = Reason::None;
    int attempts = 0; ///< attempts started in the latest run
};

struct EngineOptions {
    static constexpr int DefaultMaxInFlight = 32;

    int maxInFlight = DefaultMaxInFlight; ///< devices being written at once
    int periodMs = 100;                   ///< of the owner's timer that calls tick()
    int attempts = 2;                     ///< per device and run, before "失败"
    // Terminals: copies of the record that open an attempt, then one more every resendEvery ticks
    // while unconfirmed (a copy lost on the way; 0: none), and the tick after which an attempt that
    // is still unconfirmed gives up.
    int terminalWrites = 2;
    int resendEvery = 10;
    int terminalConfirmTicks = 40;
    /**
     * A terminal's attempt one call at a time, as the settings dialogs pace it: the forgetting has a
     * tick of its own, then one copy a tick, and asking starts after the last copy. Otherwise the
     * first copy goes out with the forgetting and asking starts on the next tick, behind the second.
     */
    bool stepByStep = false;
    /** Ticks a written base station has to come back from its restart with the new settings. */
    int bsConfirmTicks = 300;
    /**
     * For terminals whose new settings take them out of the base stations' reach (a new channel or
     * password before the base stations follow): a copy that took leaves the terminal silent. An
     * attempt that hears it only with its old settings is started again; one after which it stays
     * silent ends "已发送", for a later run to confirm. A report with the new settings still
     * confirms at once.
     */
    bool confirmLater = false;
    /**
     * A stage of a venue move ("更换信道/通讯密码"): the operator confirmed the whole move, which
     * takes its devices out of reach on purpose, so the run asks nothing; its entry is the move's.
     */
    bool venueMove = false;
    /** Whether a run ends in one batch entry; a single device's write has its own entry alone. */
    bool batchEntry = true;
    /** The outcome each terminal's verdict leaves in its journal entry; unset: the engine's own. */
    std::function<QString(Verdict)> outcomeText;
};

/** A base station's channel and password: a terminal is within its reach on both. */
struct StationSetting {
    int channel = 0;
    uint32_t password = 0;
};

/** What a run would take out of the base stations' reach. */
struct ReachJudgement {
    QString question;         ///< what to ask before the run; empty when nothing leaves their reach
    std::vector<bool> leaves; ///< per target: a terminal that its new settings take out of reach
};

/**
 * Judges a run of targets against known, every device the venue knows with its settings now. A
 * terminal of the run leaves the base stations' reach when the fields it changes (channel,
 * password) match no base station as the run leaves them; a terminal outside the run is left
 * behind when the run's base stations take the last ones of its setting away. With no base station
 * known there is nothing to judge by.
 */
ReachJudgement judgeReach(std::span<const WriteTarget> targets, std::span<const WriteTarget> known);

/**
 * Writes many devices at once, each by the confirmed-write rule, and gives each its own verdict.
 *
 * A terminal is forgotten (and its row dropped), sent its record, asked to report, and succeeds
 * only when a report made since shows the written settings; a base station is sent its record,
 * its row dropped, and succeeds when it comes back from its restart with the new settings. At most
 * maxInFlight devices are under way; the others wait their turn. An attempt that ends unconfirmed
 * is started again until attempts run out: then "失败" with "未响应" (never heard again) or
 * "设置未生效" (heard, but with other settings).
 *
 * The owner holds the timer (periodMs) and calls tick(); tests call tick() directly. Each device's
 * write is journalled by the library calls as a single write is, its verdict is handed in, and
 * when a run ends one batch entry lists every device of the run with its verdict.
 */
class WriteEngine final : public QObject {
    Q_OBJECT
public:
    explicit WriteEngine(EnginePorts ports, EngineOptions options = {}, QObject* parent = nullptr);
    /** An engine that knows no roster: its runs judge no reach and ask nothing before they start. */
    WriteEngine(ports::DeviceLink& link, ports::JournalPort& journal, EngineOptions options, QObject* parent);

    /** Asks the operator a yes-or-no question; true to go on. */
    using Ask = std::function<bool(const QString& question)>;
    /** How the engine asks before a run that takes terminals out of the base stations' reach. */
    void setAsk(Ask ask) { m_ask = std::move(ask); }

    /**
     * Starts a run over targets (replacing any earlier ones, which must have ended). description
     * heads the batch entry: what the run changes, one "name -> value" a line. A run that takes
     * terminals out of every base station's reach (judgeReach over the roster) is asked about
     * first; without a yes, or with no way to ask, nothing starts and false is returned. The
     * terminals it takes out of reach are confirmed later: silence after their copies is "已发送".
     */
    bool start(std::vector<WriteTarget> targets, const QString& description);
    /** Replaces what heads the batch entry, for a run whose owner learns more after it started. */
    void setDescription(const QString& description) { m_description = description; }
    /** One step of every device under way; does nothing unless running. */
    void tick();
    /** Waiting and running devices become "已取消"; what was sent stays sent. Ends the run. */
    void cancel();
    /** Starts a run of the failed devices alone; false when there is none or a run is going. */
    bool retryFailed();
    /** Why the last start() or retryFailed() was refused by the PIN; empty when it was not. */
    const QString& refusalText() const { return m_refusal; }

    bool isRunning() const { return m_running; }
    const EngineOptions& options() const { return m_options; }
    int count() const { return static_cast<int>(m_targets.size()); }
    const WriteTarget& target(int index) const { return m_targets[static_cast<size_t>(index)]; }
    const DeviceResult& result(int index) const { return m_devices[static_cast<size_t>(index)].result; }
    int countOf(Verdict verdict) const;
    /** Devices of the current (or last) run that have their verdict, and how many the run has. */
    int runDone() const { return m_runDone; }
    int runSize() const { return static_cast<int>(m_run.size()); }
    int inFlight() const { return static_cast<int>(m_inFlight.size()); }
    /** "11 成功 / 1 失败", and " / n 已取消" / " / n 已发送" when there are any, over the latest run. */
    QString summary() const;

    /** The settings a device's report must show for the write to count as taken. */
    static bool holdsWrittenSettings(const TerminalCfg& reported, const TerminalCfg& written);
    static bool holdsWrittenSettings(const BsCfg& reported, const BsCfg& written);

signals:
    /**
     * The devices about to get their first copy of this run, before anything goes out to them:
     * an owner that keeps what may have changed notes them here.
     */
    void aboutToSend(const std::vector<int>& indices);
    void deviceFinished(int index);
    /** The run has ended: every device of it has its verdict. */
    void finished();

private:
    struct Device {
        DeviceResult result;
        int step = 0;       // ticks into the current attempt
        bool heard = false; // a report since the write, with other settings
        bool sent = false;  // some copy of this attempt went out
        bool inRun = false;
    };

    void beginRun(std::vector<int> members);
    /** Whether the PIN lets the run start; a refusal is journalled as the run's entry. */
    bool openWrites(const QString& description);
    /** Advances one device by one tick; true when it has its verdict. */
    bool stepTerminal(int index);
    bool stepBaseStation(int index);
    bool attemptFailed(int index);
    void decide(int index, Verdict verdict, Reason reason);
    void endRun();
    QString batchText() const;

    ports::DeviceLink& m_link;
    ports::JournalPort& m_journal;
    ports::RosterPort* m_roster; // null: no reach is judged
    EngineOptions m_options;
    Ask m_ask;
    QString m_description;
    QString m_refusal;
    std::vector<WriteTarget> m_targets;
    std::vector<bool> m_leaves; // per target: confirmed later, its new settings being out of reach
    std::vector<Device> m_devices;
    std::vector<int> m_run;      // indices of this run, in the order they are started
    size_t m_nextToStart = 0;    // into m_run
    std::vector<int> m_inFlight; // indices under way
    int m_runDone = 0;
    bool m_running = false;
};

/**
 * The run page's line over every device of the engine, whatever run it was last in:
 * "%1 成功 / %2 失败", with " / %1 已取消" when any was cancelled and " / %1 已发送" when any is
 * sent, unconfirmed.
 */
QString runSummaryText(const WriteEngine& engine);
/** A run's outcome as the journal keeps it (untranslated): "11 成功 / 1 失败", " / n 已取消", " / n 已发送".
 */
QString journalSummary(int succeeded, int failed, int cancelled, int sent);
/** A device's line of a batch entry: "SERIAL: 失败（未响应）". */
QString journalVerdictLine(const QByteArray& serial, const DeviceResult& result);
/** The same line over counts of verdicts. */
QString runSummaryText(int succeeded, int failed, int cancelled, int sent);

} // namespace qelvo::venue
