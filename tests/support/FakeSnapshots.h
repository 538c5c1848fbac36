#pragma once

#include "device/ports/SnapshotPort.h"

#include <map>
#include <optional>

namespace qelvo::test {

/**
 * Snapshots in memory, by id from 1 up. A take stores what the test put in live (the venue the
 * database would hold), under the name and operator it was given.
 */
class FakeSnapshots : public ports::SnapshotPort {
public:
    std::map<qint64, ports::Snapshot> snapshots;
    ports::Snapshot live;
    qint64 takenAt = 0;
    /** Every call fails with this when set (a busy or damaged database). */
    std::optional<ports::Status> failure;

    ports::Result<qint64> takeSnapshot(const QString& name, const QString& operatorName) override;
    ports::Result<qint64> storeSnapshot(const ports::Snapshot& snapshot) override;
    ports::Result<std::vector<ports::SnapshotInfo>> listSnapshots() override;
    ports::Result<ports::Snapshot> loadSnapshot(qint64 id) override;
    ports::Status deleteSnapshot(qint64 id) override;

private:
    qint64 m_next = 1;
};

} // namespace qelvo::test
