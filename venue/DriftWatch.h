#pragma once

#include "venue/Drift.h"
#include "venue/Roster.h"

#include "device/ports/JournalPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

namespace qelvo::venue {

class Notifier;

/**
 * Tells settings changed at the device ("设备端被改动"): a device that reports settings other than
 * those the console last confirmed, with no write between. A write of this console's engines (in
 * flight or just confirmed, OwnWrites) is not one; nor is a write another console sharing the
 * phone-book database journalled since the device was last heard with these settings, which
 * its own entry already tells. A replaced unit reports under a serial of its own and is the
 * replacement's case. Each change marks its device in the roster and gets a journal entry at once;
 * the notices wait for a quiet tick, and many at once make one summary. The supervisor ticks it.
 */
class DriftWatch final : public QObject {
    Q_OBJECT
public:
    /**
     * A burst of changes is told once QuietTicks ticks bring no more, or after HoldTicks at the
     * latest: a venue changed at its base stations comes back from their restarts over a few seconds.
     */
    static constexpr int QuietTicks = 3;
    static constexpr int HoldTicks = 10;
    /** Journal entries of other consoles' writes are looked for this far before the last report. */
    static constexpr qint64 EntrySlackS = 5;

    DriftWatch(Roster& roster, ports::JournalPort& journal, Notifier* notifier, int summaryAt,
               OwnWrites& writes = ownWrites(), QObject* parent = nullptr);

    /** Judges the changes reported since the last tick; tells the notices that are due. */
    void tick();

private:
    struct Pending {
        int kind;
        QByteArray serial;
        KnownDevice previous;
    };
    void changed(int row, const KnownDevice& previous);
    /** Devices whose reported settings a write journalled by any console holds. */
    std::vector<bool> journalledWrites(const std::vector<Pending>& pending);
    void tell();

    Roster& m_roster;
    ports::JournalPort& m_journal;
    Notifier* m_notifier;
    int m_summaryAt;
    OwnWrites& m_writes;
    std::vector<Pending> m_pending;
    QStringList m_held; // notices not yet told
    int m_heldTicks = 0;
    int m_quietTicks = 0;
};

/**
 * "采用设备设置": the settings the device in row reports become the ones the console knows, and the
 * journal keeps it. False when the device is not marked.
 */
bool adoptDeviceSettings(Roster& roster, ports::JournalPort& journal, int row);

} // namespace qelvo::venue
