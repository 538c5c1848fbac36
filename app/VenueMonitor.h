#pragma once

#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/api/records.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/Ports.h"
#include "device/ports/RosterPort.h"
#include "venue/KnownDevice.h"
#include "venue/VenueChecks.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

namespace qelvo {

/** What the overview shows as a device's state. */
enum class DeviceState { Online, Offline, Restarting, NoAnswer };
QString stateText(DeviceState state);

/** One device of the roster (kind, serial, its last reported record, when heard) with its live state. */
struct OverviewDevice : venue::KnownDevice {
    QString serialText;
    int id = 0;
    QString idText; // empty for a base station
    QByteArray nameBytes;
    QString name;
    int channel = 0;
    quint32 password = 0;
    std::vector<int> servedTables;
    bool servesAll = false;
    qint64 storedLastHeard = 0; // what the roster holds
    DeviceState state = DeviceState::Offline;
    bool heardThisRun = false;
    qint64 heardMs = 0;      // steady time of the last report this run
    qint64 restartingMs = 0; // steady time the write's restart began
    int missedRounds = 0;
    bool dirty = false;
    QString problem;
};

/** Where the alerts go: the desktop's notifications in the console, a recorder in tests. */
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
};

/** The status line's numbers. */
struct VenueCounts {
    int bsOnline = 0, bsKnown = 0;
    int desktopOnline = 0, desktopKnown = 0;
    int handsetOnline = 0, handsetKnown = 0;
    int fallen = 0; // heard during this run and not answering now
    int problems = 0;
};

/**
 * The venue as the console knows it: the roster read at start, the reports the relay carries, and
 * supervision of the known devices. Runs on the GUI thread; writes the roster in batches
 * from tick(), and at each tick journals and announces the devices that fell silent or came back.
 */
class VenueMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;
    struct Options {
        int supervisionIntervalS = 60; // 0: no checks of the terminals
        qint64 bsSilenceMs = 5000;     // base stations announce every second
        qint64 answerGraceMs = 5000;   // how long a check's answers are waited for
        qint64 restartMs = 30000;      // a written device that is not back by then is offline
        qint64 firstRoundMs = 10000;   // the first check, after the operator's first look
        qint64 quietAfterOperatorMs = 3000;
        int summaryAt = 3;                  // this many alerts in one tick make one summary notice
        std::function<qint64()> nowMs;      // steady; unset: QDeadlineTimer's clock
        std::function<qint64()> wallS;      // unset: the system clock
        std::function<bool()> operatorBusy; // a refresh, a write or a download is under way
    };

    /** The link for supervision rounds, the journal for its notes, the roster it keeps. */
    using Needs = ports::Ports<ports::DeviceLink, ports::JournalPort, ports::RosterPort>;

    VenueMonitor(Needs ports, Notifier* notifier, Options options, QObject* parent = nullptr);
    ~VenueMonitor() override;

    /**
     * Reads the roster (again after its file was rebuilt): the devices read, and false with the
     * reason when some or all of it could not be read.
     */
    bool loadRoster(QString* error = nullptr, int* devicesRead = nullptr);
    /** Starts the one-second tick. */
    void start();
    /**
     * Subscribes to the relay: from now on every report and removal request it carries is taken
     * here, whether the list pages are there or not, until the monitor goes.
     */
    void listenToRelay();
    /** One item the relay carried, as listenToRelay hands it over. */
    void relayed(relay::List list, const RelayedItem& item);

    void bsReported(const QByteArray& serial, const BsCfg& cfg);
    void terminalReported(const TerminalCfg& cfg);
    /**
     * A write's removal request (a settings dialog, the write engine): a base station that was
     * answering restarts; a terminal or a silent base station stays as it is.
     */
    void deviceGone(int kind, const QByteArray& serial);
    /** The phone book's entries, for the checks. */
    void setBook(std::vector<venue::BookEntry> book);

    /** Supervision, silence and the roster batch; the timer calls it, tests call it directly. */
    void tick();
    /** Writes the changed devices to the roster in one batch; false (and rosterFailed) when refused. */
    bool flush();
    /** Runs the checks and tells the views what changed since the last publish. */
    void publish();
    /** "从名册中删除": forgets the device here and in the roster. False with the reason when refused. */
    bool remove(int kind, const QByteArray& serial, QString* error = nullptr);

    const std::vector<OverviewDevice>& devices() const { return m_devices; }
    /** The rows the views know: devices() may hold more until the next publish(). */
    int publishedRows() const { return m_published; }
    int indexOf(int kind, const QByteArray& serial) const;
    VenueCounts counts() const { return m_counts; }
    const std::vector<venue::Problem>& problems() const { return m_problems; }
    /** The replacement whose new unit has this serial, as of the last publish(); null when none. */
    const venue::Replacement* replacementOf(const QByteArray& serial) const;
    qint64 wallNow() const;
    bool roundPending() const { return m_roundPending; }

signals:
    /** Rows first..last were appended to devices(). */
    void rowsAppended(int first, int last);
    /** Rows in first..last changed (some of them may not have). */
    void rowsChanged(int first, int last);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void countsChanged();
    /** The roster could not be written: told once a run. */
    void rosterFailed(const QString& why);

private:
    struct Change {
        int row;
        QString journal; // what the journal says
        QString notice;  // what the notification says
        bool fell;
    };
    qint64 nowMs() const;
    int rowFor(int kind, const QByteArray& serial);
    void touch(int row);
    /** A report of the device in row, taken into it by take, then its state and the alerts. */
    void reported(int row, const std::function<void(OverviewDevice&)>& take);
    void heard(int row);
    void judgeRound(std::vector<Change>& changes);
    void tell(const std::vector<Change>& changes);
    QString deviceName(const OverviewDevice& d) const;
    QString shownName(const OverviewDevice& d) const; // in the operator's language
    void schedulePublish();

    Needs m_ports;
    Notifier* m_notifier;
    Options m_options;
    QTimer* m_tick;
    QTimer* m_publishTimer;
    std::vector<OverviewDevice> m_devices;
    QHash<QByteArray, int> m_rows; // kind byte + serial -> row
    std::vector<venue::BookEntry> m_book;
    std::vector<Change> m_returns; // devices back since the last tick, told with its falls
    std::vector<venue::Problem> m_problems;
    std::vector<venue::Replacement> m_replacements;
    VenueCounts m_counts;
    int m_published = 0; // rows the views know
    int m_changedFirst = -1, m_changedLast = -1;
    qint64 m_nextRoundMs = 0;
    qint64 m_roundStartMs = 0;
    bool m_roundPending = false;
    qint64 m_operatorSeenMs = -1;
    bool m_rosterFailureTold = false;
    relay::Subscription m_relay;
};

} // namespace qelvo
