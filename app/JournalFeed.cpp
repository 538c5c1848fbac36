#include "app/JournalFeed.h"

#include "device/ports/JournalPort.h"

namespace qelvo {

JournalFeed::JournalFeed(ports::JournalPort& journal, QObject* parent) : QObject(parent), m_journal(journal) {
    readNewest();
    m_listenKey = m_journal.listen([this] {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(this, &JournalFeed::tellStored, Qt::QueuedConnection);
    });
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &JournalFeed::poll);
    m_pollTimer.start();
}

JournalFeed::~JournalFeed() {
    m_journal.forget(m_listenKey);
}

bool JournalFeed::readNewest() {
    ports::JournalQuery newest;
    newest.limit = 1;
    // The outcome is all a look needs beside the ID; a bulk run's long changes stay in the file.
    newest.changesCut = 1;
    const ports::Result<std::vector<ports::JournalEntry>> read = m_journal.journalPage(newest);
    if (!read.ok())
        return false;
    const qint64 id = read.value.empty() ? 0 : read.value.front().id;
    const QString outcome = read.value.empty() ? QString() : read.value.front().outcome;
    const bool differs = id != m_newestId || outcome != m_newestOutcome;
    m_newestId = id;
    m_newestOutcome = outcome;
    return differs;
}

void JournalFeed::poll() {
    if (readNewest())
        emit changed();
}

void JournalFeed::tellStored() {
    m_pending = false;
    // What this process stored is the newest: the next look is not told of it again.
    readNewest();
    emit changed();
}

} // namespace qelvo
