#pragma once

#include "device/ports/JournalPort.h"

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

/** The journal, newest first. */
inline QList<JournalRow> readJournal(ports::JournalPort& journal) {
    QList<JournalRow> rows;
    for (const ports::JournalEntry& e : journal.journalEntries().value)
        rows.append({e.action, QString::fromUtf8(e.serial), e.deviceId, e.changes, e.outcome, e.id});
    return rows;
}

/** The newest entry of action (for a device: of that serial), or an empty row. */
inline JournalRow newestJournal(ports::JournalPort& journal, int action, const QString& serial = {}) {
    for (const JournalRow& row : readJournal(journal))
        if (row.action == action && (serial.isEmpty() || row.serial == serial))
            return row;
    return {};
}

} // namespace qelvo::test
