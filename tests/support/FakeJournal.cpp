#include "tests/support/FakeJournal.h"

#include "tests/support/FakeLink.h"

namespace qelvo::test {

void FakeJournal::beginAction(int action) {
    journalCalls << "journalBeginAction " + QString::number(action);
}

ports::Status FakeJournal::endAction() {
    journalCalls << "journalEndAction";
    return {};
}

ports::Status FakeJournal::setOutcome(int action, const QByteArray& serial, const QString& outcome) {
    journalCalls << QStringLiteral("journalSetOutcome %1 %2 %3")
                        .arg(action)
                        .arg(QString::fromLatin1(librarySerial(serial)), outcome);
    return {};
}

ports::Status FakeJournal::note(int, const QByteArray& serial, int deviceId, const QString& text) {
    journalNotes
        << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(librarySerial(serial))).arg(deviceId).arg(text);
    return {};
}

ports::Status FakeJournal::addBatch(const QString& changes, const QString& outcome) {
    journalCalls << QStringLiteral("journalAddBatch %1 | %2").arg(outcome, changes);
    return {};
}

ports::Status FakeJournal::addMove(const QString& changes, const QString& outcome) {
    journalCalls << QStringLiteral("journalAddMove %1 | %2").arg(outcome, changes);
    return {};
}

ports::Result<ports::UndoRecord> FakeJournal::undoRecord(qint64) {
    return {{}, ports::Status::fail(ports::Failure::Failed)};
}

} // namespace qelvo::test
