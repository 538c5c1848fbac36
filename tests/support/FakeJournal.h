#pragma once

#include "device/ports/JournalPort.h"

#include <QStringList>

#include <map>
#include <vector>

namespace qelvo::test {

/**
 * A journal that keeps nothing it is told but a line a call in journalCalls (and journalNotes), and
 * reads back the entries the test put in journal, and the undo records it put in undo; each write
 * tells the listeners. It meets no problems.
 */
class FakeJournal : public ports::JournalPort {
public:
    std::vector<ports::JournalEntry> journal; // what journalEntries returns, in this order
    QStringList journalCalls; // "journalBeginAction 4", "journalSetOutcome 2 SERIAL outcome", ...
    QStringList journalNotes; // "SERIAL ID text" of each note
    std::map<qint64, ports::UndoRecord> undo; // what undoRecord returns by entry id; others fail

    void beginAction(int action) override;
    ports::Status endAction() override;
    ports::Status setOutcome(int action, const QByteArray& serial, const QString& outcome) override;
    ports::Status note(int action, const QByteArray& serial, int deviceId, const QString& text) override;
    ports::Status addBatch(const QString& changes, const QString& outcome) override;
    ports::Status addMove(const QString& changes, const QString& outcome) override;
    ports::Result<std::vector<ports::JournalEntry>> journalEntries() override { return {journal, {}}; }
    /** The entries of journal the query lets through, as the library's does (ASCII letters folded). */
    ports::Result<std::vector<ports::JournalEntry>> journalPage(const ports::JournalQuery& query) override;
    ports::Result<qint64> journalCount(const ports::JournalQuery& query) override;
    ports::Result<ports::UndoRecord> undoRecord(qint64 entryId) override;
    std::optional<ports::JournalProblem> takeProblem() override { return std::nullopt; }

    /** Puts entry at the front of journal (the newest) and tells the listeners, as a store would. */
    void store(ports::JournalEntry entry) {
        journal.insert(journal.begin(), std::move(entry));
        stored();
    }
    /** Tells the listeners, after a test changed an entry of journal in place. */
    void tell() { stored(); }
};

} // namespace qelvo::test
