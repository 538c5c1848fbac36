#pragma once

#include "venue/Roster.h"

#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/Ports.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

namespace qelvo::venue {

class DriftWatch;

/** Where the alerts go: the desktop's notifications in the console, a recorder in tests. */
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
};

/**
 * Supervision of the devices a roster knows: base stations that fall silent, terminals that miss
 * two checks in a row, written base stations that do not come back from their restart. The checks
 * run three times an interval, so that a terminal silent for the interval is offline: at 60 s it
 * reads "未响应" within 25 s and "离线" within 45 s. They run on an empty roster too, so that a
 * first start finds the venue's terminals by itself. Devices read from the roster stay unconfirmed
 * until the first check (a base station: its silence) says otherwise. Each tick
 * judges them, sets their state in the roster, journals and announces the devices that fell silent
 * or came back, and writes the roster's batch. The owner starts the one-second timer (start()), or
 * calls tick() itself.
 */
class Supervisor final : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;
    struct Options {
        int supervisionIntervalS = 60; // a silent terminal is offline within it; 0: no checks
        /**
         * The interval is the service's setting: taken from the link at the first tick the service
         * says it (the console's window is made before its service starts).
         */
        bool intervalFromService = false;
        qint64 bsSilenceMs = 5000;   // base stations announce every second
        qint64 answerGraceMs = 5000; // how long a check's answers are waited for
        qint64 restartMs = 30000;    // a written device that is not back by then is offline
        qint64 firstRoundMs = 10000; // the first check, after the operator's first look
        qint64 quietAfterOperatorMs = 3000;
        int summaryAt = 3;                  // this many alerts in one tick make one summary notice
        std::function<qint64()> nowMs;      // steady; unset: QDeadlineTimer's clock
        std::function<bool()> operatorBusy; // a refresh, a write or a download is under way
    };
    /**
     * The options with the service's check interval; when the service does not say yet, the defaults
     * until it does.
     */
    static Options serviceOptions(ports::DeviceLink& link);
    /**
     * The time between two checks of the terminals: a third of the interval, at least 1 s; a check
     * still waits for the last one's answers.
     */
    static qint64 roundMs(int supervisionIntervalS);

    /** The link for the checks, the journal for its notes. */
    using Needs = ports::Ports<ports::DeviceLink, ports::JournalPort>;

    Supervisor(Roster& roster, Needs ports, Notifier* notifier, Options options, QObject* parent = nullptr);
    ~Supervisor() override;

    /** Starts the one-second tick. */
    void start();
    /** Silence, the checks and the roster batch; the timer calls it, tests call it directly. */
    void tick();
    /**
     * A write's removal request (a settings dialog, the write engine): a base station that was
     * answering restarts; a terminal or a silent base station stays as it is.
     */
    void deviceGone(int kind, const QByteArray& serial);

    bool roundPending() const { return m_roundPending; }
    /** Settings changed at the devices, judged each tick. */
    DriftWatch& drift() { return *m_drift; }
    /** When the device in row was last heard, on the supervision clock; -1 when not this run. */
    qint64 heardMs(int row) const;

private:
    /** What supervision keeps of one device between ticks. */
    struct Watch {
        qint64 heardMs = -1;     // steady time of the last report this run
        qint64 restartingMs = 0; // steady time the write's restart began
        int missedRounds = 0;
    };
    struct Change {
        int kind; // the device's, not its row: rows move when one is removed
        QByteArray serial;
        QString journal; // what the journal says
        QString notice;  // what the notification says
        bool fell;
    };
    qint64 nowMs() const;
    Watch& watch(int row);
    void heard(int row, bool cameBack);
    void forget(int row);
    Change change(int row, const QString& journal, const QString& notice, bool fell) const;
    void judgeRound(std::vector<Change>& changes);
    void tell(const std::vector<Change>& changes);

    Roster& m_roster;
    Needs m_ports;
    Notifier* m_notifier;
    Options m_options;
    QTimer* m_tick;
    DriftWatch* m_drift;
    QHash<QByteArray, Watch> m_watch; // kind byte + serial -> its watch
    std::vector<Change> m_returns;    // devices back since the last tick, told with its falls
    qint64 m_nextRoundMs = 0;
    qint64 m_roundStartMs = 0;
    qint64 m_startMs = 0;
    bool m_roundPending = false;
    qint64 m_operatorSeenMs = -1;
};

/** "基站 BS-1", "桌面机 12", "手持机 1003" as the journal keeps it, whatever the operator reads. */
QString journalName(const RosterEntry& device);
/** The same in the operator's language. */
QString shownName(const RosterEntry& device);

} // namespace qelvo::venue
