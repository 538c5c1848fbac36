/*
 * Keeps snapshots in a map and answers every port call from it. Each call looks at failure first,
 * so a test can make it fail before it reads or changes the map. A take is a copy of live with new
 * details that then goes the same way as a store, which checks the name, gives out the id and
 * counts the contents.
 */
#include "tests/support/FakeSnapshots.h"

namespace qelvo::test {

ports::Result<qint64> FakeSnapshots::takeSnapshot(const QString& name, const QString& operatorName) {
    ports::Snapshot taken = live;
    taken.info.name = name;
    taken.info.operatorName = operatorName;
    taken.info.takenAt = takenAt;
    taken.info.secrets = true;
    return storeSnapshot(taken);
}

ports::Result<qint64> FakeSnapshots::storeSnapshot(const ports::Snapshot& snapshot) {
    if (failure)
        return {0, *failure};
    // Only named snapshots must differ in name; several may be stored with an empty one.
    if (!snapshot.info.name.isEmpty())
        for (const auto& [id, kept] : snapshots)
            if (kept.info.name == snapshot.info.name)
                return {0, ports::Status::fail(ports::Failure::Failed, QStringLiteral("name taken"))};
    ports::Snapshot kept = snapshot;
    // The id and the counts of the caller are overwritten. m_next only grows, so a deleted id is
    // not given out again.
    kept.info.id = m_next++;
    kept.info.devices = static_cast<int>(kept.devices.size());
    kept.info.bookEntries = static_cast<int>(kept.book.size());
    kept.info.plans = static_cast<int>(kept.plans.size());
    snapshots[kept.info.id] = kept;
    return {kept.info.id, {}};
}

ports::Result<std::vector<ports::SnapshotInfo>> FakeSnapshots::listSnapshots() {
    if (failure)
        return {{}, *failure};
    ports::Result<std::vector<ports::SnapshotInfo>> listed;
    for (const auto& [id, kept] : snapshots)
        listed.value.push_back(kept.info);
    return listed;
}

ports::Result<ports::Snapshot> FakeSnapshots::loadSnapshot(qint64 id) {
    if (failure)
        return {{}, *failure};
    const auto it = snapshots.find(id);
    if (it == snapshots.end())
        return {{}, ports::Status::fail(ports::Failure::Absent)};
    return {it->second, {}};
}

ports::Status FakeSnapshots::deleteSnapshot(qint64 id) {
    if (failure)
        return *failure;
    return snapshots.erase(id) == 0 ? ports::Status::fail(ports::Failure::Absent) : ports::Status{};
}

} // namespace qelvo::test
