#pragma once

#include "venue/RestoreSelection.h"
#include "venue/SnapshotDiff.h"
#include "venue/VenueMove.h"
#include "venue/WriteEngine.h"

#include "device/ports/BookPort.h"
#include "device/ports/PlanPort.h"
#include "device/ports/SnapshotPort.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qelvo::venue {

/** A device of the venue now and the record a restore writes it. */
struct RestoreDevice {
    WriteTarget now;
    WriteTarget target;              ///< the record now, with the chosen fields taken from the snapshot
    QByteArray snapshotSerial;       ///< as the snapshot holds it: another unit's for one swapped in
    std::vector<FieldChange> fields; ///< what the write changes, now -> target
};

/** A device chosen that the restore cannot write, and why. */
struct RestoreSkip {
    QByteArray serial;
    QString reason;
};

/** A phone-book ID as the restore leaves it; no name: the entry is removed. */
struct RestoreBookEntry {
    int id = 0;
    std::optional<QByteArray> now;
    std::optional<QByteArray> name;
};

/** A plan put back: saved as the snapshot kept it, or removed when the snapshot had none. */
struct RestorePlanChange {
    QString name;
    std::optional<ports::SnapshotPlan> plan;
};

/**
 * What a restore does: per device the record to write, the book's entries and the plans to put
 * back, and whether the writes change the venue's channel or password (then they run as a venue
 * move, terminals first, from the setting now to the snapshot's).
 */
struct RestorePlan {
    QString name; ///< the snapshot as the operator names it
    std::vector<RestoreDevice> devices;
    std::vector<RestoreSkip> skipped;
    std::vector<RestoreBookEntry> book;
    std::vector<RestorePlanChange> plans;
    std::optional<MoveSetting> moveFrom, moveTo;
    /** The devices of the venue that are not restored, which a move takes along to its setting. */
    std::vector<WriteTarget> others;
    /** Why the restore cannot run as planned; empty when it can. */
    QString refusal;

    bool isMove() const { return moveTo.has_value(); }
    bool empty() const { return devices.empty() && book.empty() && plans.empty(); }
};

/**
 * The restore of selection from snapshot over the venue as it is now (live: the devices with their
 * records, the book and the plans). A device is matched by its serial, or for a unit swapped in by
 * the one it replaced; the fields chosen are taken from the snapshot (none chosen: every one that
 * differs) into the record it holds now. Passwords a snapshot does not know are never written.
 */
RestorePlan planRestore(const ports::Snapshot& snapshot, const VenueSide& live,
                        const RestoreSelection& selection);

/** The restore for people: one line a device and a line a field below it, then the book and plans. */
QString restorePreview(const RestorePlan& plan);

/** "恢复快照：周五", the first line of the restore's journal entries. */
QString restoreTitle(const RestorePlan& plan);

using RestorePorts =
    ports::Ports<ports::DeviceLink, ports::JournalPort, ports::RosterPort, ports::BookPort, ports::PlanPort>;

/**
 * Runs a restore: the phone book in one group (all of it or nothing), then the plans, then the
 * devices, through the write engine, or as a venue move when their channel or password changes.
 * A book the database refuses stops the restore before anything else is changed. The run ends in
 * one batch entry headed by restoreTitle. The owner's timer (options().periodMs) calls tick().
 */
class RestoreRun final : public QObject {
    Q_OBJECT
public:
    explicit RestoreRun(RestorePorts ports, EngineOptions options = {}, QObject* parent = nullptr);
    ~RestoreRun() override;

    void setAsk(WriteEngine::Ask ask) { m_ask = std::move(ask); }

    /**
     * Starts the restore of plan. False when nothing started: the plan's refusal, a book the
     * database did not take (bookFailure), a refused PIN (refusalText) or a question answered no.
     */
    bool start(RestorePlan plan);
    void tick();
    /** Stops the device writes; what was sent stays sent. */
    void cancel();
    /** Writes the failed devices again; false when there is none or a run is going. */
    bool retryFailed();

    const EngineOptions& options() const { return m_options; }
    bool isRunning() const { return m_engine ? m_engine->isRunning() : m_running; }
    /** Devices whose part of the run is over, of those the run writes. */
    int progressDone() const;
    int progressSize() const;
    const RestorePlan& plan() const { return m_plan; }
    /** Why the book was not restored; empty when it was or had nothing to restore. */
    const QString& bookFailure() const { return m_bookFailure; }
    /** Why the plans were not all restored; empty when they were. */
    const QString& planFailure() const { return m_planFailure; }
    /** Why the PIN kept the writes shut; empty when it did not. */
    QString refusalText() const;

    /** The plan's devices with their verdicts, in the plan's order. */
    int count() const { return static_cast<int>(m_plan.devices.size()); }
    const WriteTarget& target(int index) const { return m_plan.devices[static_cast<size_t>(index)].target; }
    DeviceResult result(int index) const;
    int countOf(Verdict verdict) const;

signals:
    void deviceFinished(int index);
    void finished();

private:
    bool restoreStores();
    void startDevices();
    void onEngineFinished();
    void onMoveFinished();
    void end();

    RestorePorts m_ports;
    EngineOptions m_options;
    WriteEngine::Ask m_ask;
    RestorePlan m_plan;
    std::unique_ptr<WriteEngine> m_engine;
    std::unique_ptr<VenueMove> m_move;
    QString m_bookFailure, m_planFailure, m_storesText, m_refusal;
    bool m_running = false;
    bool m_cancelled = false;
};

/** "%1 成功 / %2 失败" ... over the run's devices, as the run pages show it. */
QString runSummaryText(const RestoreRun& run);

} // namespace qelvo::venue
