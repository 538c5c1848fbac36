#pragma once

#include "device/api/KvService.h"
#include "device/api/records.h"
#include "device/ports/PortResult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qelvo::ports {

/** One journal entry as read (KvJournalEntry with its texts copied). */
struct JournalEntry {
    qint64 id = 0;
    QString time;   ///< local, "YYYY-MM-DD HH:MM:SS"
    int action = 0; ///< a KvJournalAction
    QByteArray serial;
    int deviceId = 0;       ///< 0 for none
    QString changes;        ///< one "name: before -> after" a line
    QString outcome;        ///< empty while not known
    QString operatorName{}; ///< who wrote it; empty: not known (an entry of an older console)
};

/** One phone-book ID as an entry found and left it; nullopt: no entry. */
struct BookChange {
    int id = 0;
    bool beforeKnown = false;
    std::optional<QByteArray> before;
    bool afterKnown = false;
    std::optional<QByteArray> after;
};

/** What undoing one entry needs (KvJournalUndo with its texts copied). */
struct UndoRecord {
    qint64 entryId = 0;
    int form = 0;    ///< KV_UNDO_BASE_STATION, _TERMINAL or _PHONEBOOK
    int problem = 0; ///< 0, or a KV_UNDO_... reason
    QString detail;
    BsCfg bsBefore{}, bsAfter{};
    TerminalCfg terminalBefore{}, terminalAfter{};
    std::vector<BookChange> book;
};

/** Which entries journalPage reads (KvJournalQuery). */
struct JournalQuery {
    qint64 beforeId = 0; ///< only entries older than this one; 0: from the newest
    int limit = 0;       ///< at most this many; 0: all
    /** Empty: every entry; otherwise those whose time, device, changes as shown or outcome hold it. */
    QString text;
    std::vector<int> actions; ///< and the entries of these actions, whatever their texts
    int changesCut = 0;       ///< > 0: the changes cut to at most this many characters
};

/** The first problem the journal met, handed out once. */
struct JournalProblem {
    int kind = 0; ///< KV_JOURNAL_UNWRITABLE ...
    QString detail;
};

/** The journal of the console's writes. */
class JournalPort {
public:
    virtual ~JournalPort() = default;

    /** The book calls from here to endAction() are one entry of action. */
    virtual void beginAction(int action) = 0;
    virtual Status endAction() = 0;
    /** The outcome of the latest open entry of action (of the terminal serial names). */
    virtual Status setOutcome(int action, const QByteArray& serial, const QString& outcome) = 0;
    /** One entry at once: what happened to a device. */
    virtual Status note(int action, const QByteArray& serial, int deviceId, const QString& text) = 0;
    /** The one entry of a run of writes to many devices. */
    virtual Status addBatch(const QString& changes, const QString& outcome) = 0;
    /** The one entry of a stage of a venue move. */
    virtual Status addMove(const QString& changes, const QString& outcome) = 0;
    /** Every entry, newest first. */
    virtual Result<std::vector<JournalEntry>> journalEntries() = 0;
    /** The entries query lets through, newest first: a page after the page before. */
    virtual Result<std::vector<JournalEntry>> journalPage(const JournalQuery& query) = 0;
    /** How many entries query lets through, its beforeId and limit aside. */
    virtual Result<qint64> journalCount(const JournalQuery& query) = 0;
    /** What undoing entry id needs; Failure::Failed when the journal cannot be read. */
    virtual Result<UndoRecord> undoRecord(qint64 entryId) = 0;
    /** The next problem not handed out before, if any. */
    virtual std::optional<JournalProblem> takeProblem() = 0;

    /**
     * Calls told after this process stored an entry or set an outcome, on the thread that stored
     * it, so that a window showing the journal follows it without reading it again; entries of
     * other programs on the same database are not told. Returns the key that forget() takes.
     * Listen, forget and store on one thread.
     */
    int listen(std::function<void()> told) {
        m_listeners.emplace_back(++m_lastKey, std::move(told));
        return m_lastKey;
    }
    void forget(int key) {
        std::erase_if(m_listeners, [key](const auto& listener) { return listener.first == key; });
    }

protected:
    /** Tells the listeners that an entry was stored or changed. */
    void stored() {
        // A listener may forget itself while it is told.
        const auto listeners = m_listeners;
        for (const auto& listener : listeners)
            listener.second();
    }

private:
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_lastKey = 0;
};

} // namespace qelvo::ports
