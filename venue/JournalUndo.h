#pragma once

#include "venue/WriteEngine.h"

#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/Ports.h"
#include "device/ports/RosterPort.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qelvo::venue {

/** What planning an undo reads: the devices' settings now, the entry's undo record, the roster. */
using UndoPorts = ports::Ports<ports::DeviceLink, ports::JournalPort, ports::RosterPort>;

/** A journal entry as undo reads it. */
struct JournalRef {
    qint64 id = 0;
    QString time;
    int action = 0; ///< a KvJournalAction
    QByteArray serial;
    int deviceId = 0;
    QString changes;
    QString outcome;
};

/** One field that undo puts back, as the preview shows it; passwords never carry their value. */
struct UndoFieldRow {
    QString field;
    QString current;  ///< what the device or book holds now; "未知" when it could not be read
    QString restored; ///< what undo puts back
    bool password = false;
    bool changedSince = false; ///< the current value is neither the one the entry left nor the one put back
    bool alreadyRestored = false; ///< the current value known is the one undo puts back
};

/** One device of an undo: the whole record to write and what it changes back. */
struct DeviceUndoItem {
    qint64 entryId = 0;
    WriteTarget target;
    bool currentKnown = false; ///< the device's settings now were read (else the entry's before is written)
    bool changedSince = false; ///< the device holds other settings than the entry left
    std::vector<UndoFieldRow> rows;
};

/** One phone-book ID: the name it gets back, or none (its entry is removed). */
struct BookUndoItem {
    int id = 0;
    std::optional<QByteArray> restore;
    UndoFieldRow row;
};

/** What undoing one entry does, or why it cannot be done. */
struct UndoPlan {
    QString refusal; ///< "无法撤销：..." when nothing can be undone
    std::vector<DeviceUndoItem> devices;
    std::vector<BookUndoItem> book;
    QString
        description; ///< heads the run's batch entry, in the journal's words: "撤销 #12（终端设置 2026-...）"
    QString headline;  ///< the same for the window, in its language
    QStringList notes; ///< devices of a batch left out, and why

    bool ok() const { return refusal.isEmpty(); }
};

/** The book as it is now: ID -> name bytes; nullopt when it could not be read (then why). */
struct BookNow {
    std::optional<std::map<int, QByteArray>> entries;
    QString failure;
};

/**
 * The rules of the settings dialogs that what undo writes must keep, handed in from the windows'
 * floor where they live: each gives the operator's message for a value it refuses, else empty.
 */
struct UndoRules {
    std::function<QString(const WriteTarget&)> device; ///< the whole record for its kind of device
    std::function<QString(int id)> bookId;             ///< a phone-book ID
};

/** Whether the entry is of a kind undo can act on (device writes, phone-book changes, batches). */
bool isUndoable(int action);

/**
 * The plan for undoing entry: device writes put the fields the entry changed back to their before
 * values over what the device holds now (its online record, else the roster's), so that later
 * changes to other fields stay; a batch does so for each of its devices' writes, found in journal
 * (every entry, newest first), leaving out those whose write did not take; a phone-book change
 * gives each ID back its exact name bytes. Reads what the entry kept for its undo from the journal;
 * passwords come back only inside the targets. A record or ID that breaks rules is not undone.
 * The console's plans are made by venue/ui's planUndo, under the settings dialogs' rules.
 */
UndoPlan planUndo(UndoPorts ports, const JournalRef& entry, const std::vector<JournalRef>& journal,
                  const BookNow& book, const UndoRules& rules);

/** The serials a batch entry lists with a verdict, in order. */
std::vector<QByteArray> batchSerials(const QString& changes);

} // namespace qelvo::venue
