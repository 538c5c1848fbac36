/*
 * Records journal writes as text lines and answers journal reads from entries the test supplies.
 * Writes go to journalCalls, or to journalNotes for note(), and all but beginAction() then call
 * stored(). Reads use journal and undo, which the write methods do not fill themselves. A page and
 * a count share the filter lets(), so both agree on which entries match a search.
 */
#include "tests/support/FakeJournal.h"

#include <algorithm>

#include "tests/support/FakeLink.h"

namespace qelvo::test {

void FakeJournal::beginAction(int action) {
    journalCalls << "journalBeginAction " + QString::number(action);
}

ports::Status FakeJournal::endAction() {
    journalCalls << "journalEndAction";
    stored();
    return {};
}

ports::Status FakeJournal::setOutcome(int action, const QByteArray& serial, const QString& outcome) {
    // Serial and outcome go into one arg() call, which fills both places in a single pass, so a
    // "%3" inside the serial stays plain text.
    journalCalls << QStringLiteral("journalSetOutcome %1 %2 %3")
                        .arg(action)
                        .arg(QString::fromLatin1(librarySerial(serial)), outcome);
    stored();
    return {};
}

ports::Status FakeJournal::note(int, const QByteArray& serial, int deviceId, const QString& text) {
    journalNotes
        << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(librarySerial(serial))).arg(deviceId).arg(text);
    stored();
    return {};
}

ports::Status FakeJournal::addBatch(const QString& changes, const QString& outcome) {
    journalCalls << QStringLiteral("journalAddBatch %1 | %2").arg(outcome, changes);
    stored();
    return {};
}

ports::Status FakeJournal::addMove(const QString& changes, const QString& outcome) {
    journalCalls << QStringLiteral("journalAddMove %1 | %2").arg(outcome, changes);
    stored();
    return {};
}

namespace {

// Contains, with ASCII letters alone compared in either case, as SQL's LIKE does.
bool holds(const QString& hay, const QString& text) {
    // Qt's own case-insensitive search would also match É with é; here they differ, while "ab" is
    // found in "xAB" at offset 1.
    const auto fold = [](QChar c) { return c.unicode() < 0x80 ? c.toLower() : c; };
    for (qsizetype at = 0; at + text.size() <= hay.size(); ++at) {
        qsizetype i = 0;
        while (i < text.size() && fold(hay[at + i]) == fold(text[i]))
            ++i;
        if (i == text.size())
            return true;
    }
    return false;
}

// A listed action or a match in one text field is enough. With empty text every entry passes,
// whatever actions holds.
bool lets(const ports::JournalQuery& query, const ports::JournalEntry& e) {
    if (query.text.isEmpty())
        return true;
    // The search sees the device as one string: serial S1 with ID 5 gives "S1 / ID 5", no serial
    // gives "ID 5", and ID 0 leaves the serial alone.
    QString device = QString::fromUtf8(e.serial);
    if (e.deviceId != 0)
        device += (device.isEmpty() ? QStringLiteral("ID ") : QStringLiteral(" / ID ")) +
                  QString::number(e.deviceId);
    const QString changes = QString(e.changes).replace(u'\n', QStringLiteral("; "));
    return std::find(query.actions.begin(), query.actions.end(), e.action) != query.actions.end() ||
           holds(e.time, query.text) || holds(device, query.text) || holds(changes, query.text) ||
           holds(e.outcome, query.text) || holds(e.operatorName, query.text);
}

} // namespace

ports::Result<std::vector<ports::JournalEntry>> FakeJournal::journalPage(const ports::JournalQuery& query) {
    std::vector<ports::JournalEntry> page;
    for (const ports::JournalEntry& e : journal) {
        // beforeId is exclusive and the journal's own order is kept: from IDs 9, 7, 4 a limit of 2
        // gives 9 and 7, then beforeId 7 gives 4.
        if ((query.beforeId > 0 && e.id >= query.beforeId) || !lets(query, e))
            continue;
        page.push_back(e);
        // The cut is made on the page's copy after matching, so text beyond it can still be found.
        if (query.changesCut > 0)
            page.back().changes.truncate(query.changesCut);
        if (query.limit > 0 && int(page.size()) == query.limit)
            break;
    }
    return {page, {}};
}

// Ignores beforeId and limit, so the total stays the same from page to page.
ports::Result<qint64> FakeJournal::journalCount(const ports::JournalQuery& query) {
    return {std::count_if(journal.begin(), journal.end(),
                          [&](const ports::JournalEntry& e) { return lets(query, e); }),
            {}};
}

ports::Result<ports::UndoRecord> FakeJournal::undoRecord(qint64 entryId) {
    if (const auto it = undo.find(entryId); it != undo.end())
        return {it->second, {}};
    return {{}, ports::Status::fail(ports::Failure::Failed)};
}

} // namespace qelvo::test
