#pragma once

#include "venue/Drift.h"
#include "venue/KnownDevice.h"
#include "venue/VenueChecks.h"

#include "device/ReportRelay.h"
#include "device/api/records.h"
#include "device/ports/BookPort.h"
#include "device/ports/RosterPort.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace qelvo::venue {

/**
 * What the overview shows as a device's state. Unconfirmed: read from the roster and not yet
 * heard or missed by this run's first check; the checks take it as there, so that a restart does
 * not turn every table unserved for the first round.
 */
enum class DeviceState { Online, Offline, Restarting, NoAnswer, Unconfirmed };
QString stateText(DeviceState state);

/**
 * A device's settings changed at the device ("设备端被改动"): the record the console last confirmed,
 * kept until the operator takes the new settings or puts these back, and how the reported ones differ.
 */
struct Drift {
    KnownDevice confirmed;
    std::vector<SettingChange> changes;
};

/** One device of the roster with its live state. */
struct RosterEntry {
    int kind = KV_ROSTER_TERMINAL; // KvRosterKind
    DeviceKind venueKind = DeviceKind::Desktop;
    QByteArray serial; // device bytes
    QString serialText;
    int id = 0;
    QString idText; // empty for a base station
    QString name;
    int channel = 0;
    quint32 password = 0;
    std::vector<int> servedTables;
    bool servesAll = false;
    /** The device with the record it last reported, and when it was first and last heard. */
    KnownDevice known;
    qint64 storedLastHeard = 0; // what the roster holds
    DeviceState state = DeviceState::Offline;
    bool heardThisRun = false;
    bool dirty = false;
    QString problem;
    std::optional<Drift> drift;
};

/** The status line's numbers. */
struct VenueCounts {
    int bsOnline = 0, bsKnown = 0;
    int desktopOnline = 0, desktopKnown = 0;
    int handsetOnline = 0, handsetKnown = 0;
    int fallen = 0;   // heard during this run and not answering now
    int problems = 0; // of the checks; the devices offline or not answering are counted apart
    int noAnswer = 0; // missed one check
};

/**
 * The venue as the console knows it: every device the roster holds and every report the relay
 * carries, each with the record it last reported and its state, the checks over them, and the
 * roster written back in batches. Runs on the thread that owns it; views follow its row signals,
 * which publish() coalesces. A device's state is the supervisor's to judge (setState); a report
 * makes it online here.
 */
class Roster final : public QObject {
    Q_OBJECT
public:
    /** wallS unset: the system clock (seconds since the epoch), for first and last heard. */
    explicit Roster(ports::RosterPort& roster, std::function<qint64()> wallS = {}, QObject* parent = nullptr);
    ~Roster() override;

    /**
     * Reads the roster (again after its file was rebuilt): the devices read, and false with the
     * reason when some or all of it could not be read.
     */
    bool loadRoster(QString* error = nullptr, int* devicesRead = nullptr);
    /**
     * Subscribes to the relay: from now on every report and removal request it carries is taken
     * here, whether the list pages are there or not, until the roster goes.
     */
    void listenToRelay();
    /** One item the relay carried, as listenToRelay hands it over. */
    void relayed(relay::List list, const RelayedItem& item);

    void bsReported(const QByteArray& serial, const BsCfg& cfg);
    void terminalReported(const TerminalCfg& cfg);
    /** The phone book's entries, for the checks. */
    void setBook(std::vector<BookEntry> book);

    /** Writes the changed devices to the roster in one batch; false (and rosterFailed) when refused. */
    bool flush();
    /** Runs the checks and tells the views what changed since the last publish. */
    void publish();
    /** "从名册中删除": forgets the device here and in the roster. False with the reason when refused. */
    bool remove(int kind, const QByteArray& serial, QString* error = nullptr);
    /** The supervisor's judgement of the device in row; the views hear of it at the next publish. */
    void setState(int row, DeviceState state);
    /** Marks the device in row changed at the device, or (nullopt) clears the mark; shown at the next
     * publish. */
    void setDrift(int row, std::optional<Drift> drift);

    const std::vector<RosterEntry>& devices() const { return m_devices; }
    /** The rows the views know: devices() may hold more until the next publish(). */
    int publishedRows() const { return m_published; }
    int indexOf(int kind, const QByteArray& serial) const;
    VenueCounts counts() const { return m_counts; }
    /** The checks' problems, then a line for each device offline or not answering. */
    const std::vector<Problem>& problems() const { return m_problems; }
    /** The replacement whose new unit has this serial, as of the last publish(); null when none. */
    const Replacement* replacementOf(const QByteArray& serial) const;
    qint64 wallNow() const;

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
    /** A report of the device in row was taken; cameBack: it was heard before this run, then fell. */
    void heard(int row, bool cameBack);
    /**
     * The device in row reported settings that differ from those it reported before (previous, as
     * the roster held it), whoever changed them; the drift judge decides whose change it was.
     */
    void settingsChanged(int row, const qelvo::venue::KnownDevice& previous);
    /** A write's removal request for a device (a settings dialog, the write engine). */
    void goneRequested(int kind, const QByteArray& serial);

private:
    int rowFor(int kind, const QByteArray& serial);
    void touch(int row);
    /** A report of the device in row, taken as known, then its state. */
    void reported(int row, const KnownDevice& known);
    void schedulePublish();
    void appendStateProblems();

    ports::RosterPort& m_roster;
    std::function<qint64()> m_wallS;
    QTimer* m_publishTimer;
    std::vector<RosterEntry> m_devices;
    QHash<QByteArray, int> m_rows; // kind byte + serial -> row
    std::vector<BookEntry> m_book;
    std::vector<Problem> m_problems;
    std::vector<Replacement> m_replacements;
    VenueCounts m_counts;
    int m_published = 0; // rows the views know
    int m_changedFirst = -1, m_changedLast = -1;
    bool m_rosterFailureTold = false;
    relay::Subscription m_relay;
};

/** A device's key among the roster's rows: its KvRosterKind and serial. */
QByteArray rosterKey(int kind, const QByteArray& serial);

/** A phone-book entry as the checks take it: its name (device bytes) as the screen shows it. */
BookEntry bookEntry(int id, const QByteArray& name);
/** Every entry the book port read, as the checks take them. */
std::vector<BookEntry> bookForChecks(const std::vector<ports::BookEntry>& entries);

} // namespace qelvo::venue
