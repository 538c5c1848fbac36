#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace qelvo {
namespace ports {
class JournalPort;
}

/** What the operator is told when the journal stops recording (a KV_JOURNAL_* problem kind). */
QString journalProblemText(int kind, const QString& detail);

/**
 * Looks for a journal problem every second and tells it once in a "提示" box over window. A
 * damaged file is not told here: the start-up box about the phone book says it and offers the mend.
 */
class JournalProblemWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr int PeriodMs = 1000;
    JournalProblemWatch(ports::JournalPort& journal, QWidget* window);

    /** One look: true when a box was shown. The timer calls it; tests call it directly. */
    bool check();

private:
    ports::JournalPort& m_journal;
    QWidget* m_window;
};

} // namespace qelvo
