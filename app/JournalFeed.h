#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace qelvo::ports {
class JournalPort;
}

namespace qelvo {

/**
 * Tells a window that shows the journal when it changed: an entry this process stored or an
 * outcome it set, once the event loop comes round (many stores of one run are one change), and
 * the entries of other programs on the same database (qelvoctl, a second console) by a look at
 * the journal's newest entry every few seconds.
 */
class JournalFeed final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 2000;

    explicit JournalFeed(ports::JournalPort& journal, QObject* parent = nullptr);
    ~JournalFeed() override;

    /** Reads the journal's newest entry: changed() when it is not the one read before. */
    void poll();

signals:
    void changed();

private:
    /** Reads the newest entry; true when it differs from the one read before. */
    bool readNewest();
    void tellStored();

    ports::JournalPort& m_journal;
    int m_listenKey = 0;
    bool m_pending = false;
    qint64 m_newestId = -1; // -1: not read yet
    QString m_newestOutcome;
    QTimer m_pollTimer;
};

} // namespace qelvo
