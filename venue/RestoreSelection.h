#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <set>

namespace qelvo::venue {

/**
 * What the operator chose to put back from a snapshot, as picked in a comparison of the snapshot
 * against the venue now: per device (by serial, as the snapshot holds it) the fields by their key
 * (`FieldChange::key`, the console's own words, the same in every language; an empty set: every field
 * that differs), the phone book's entries by ID, and the plans by name.
 */
struct RestoreSelection {
    qint64 snapshotId = 0;
    std::map<QByteArray, std::set<QString>> devices;
    std::set<int> bookIds;
    std::set<QString> plans;

    bool empty() const { return devices.empty() && bookIds.empty() && plans.empty(); }
};

} // namespace qelvo::venue
