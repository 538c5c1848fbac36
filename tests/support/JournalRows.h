#pragma once

#include "device/KvDevice.h"

#include <QList>
#include <QString>

namespace qelvo::test {

/** One journal entry as the tests compare it. */
struct JournalRow {
    int action = 0;
    QString serial;
    int deviceId = 0;
    QString changes;
    QString outcome;
    long long id = 0;
};

/** The journal through the facade, newest first. */
inline QList<JournalRow> readJournal(KvDevice& device) {
    QList<JournalRow> rows;
    device.journalRead(
        [](const KvJournalEntry* e, void* context) {
            static_cast<QList<JournalRow>*>(context)->append({e->Action, QString::fromUtf8(e->Serial),
                                                              e->DeviceId, QString::fromUtf8(e->Changes),
                                                              QString::fromUtf8(e->Outcome), e->Id});
            return 0;
        },
        &rows);
    return rows;
}

/** The newest entry of action (for a device: of that serial), or an empty row. */
inline JournalRow newestJournal(KvDevice& device, int action, const QString& serial = {}) {
    for (const JournalRow& row : readJournal(device))
        if (row.action == action && (serial.isEmpty() || row.serial == serial))
            return row;
    return {};
}

} // namespace qelvo::test
