/*
 * Puts journal problems into words and polls for them. A repeating timer owned by the watch calls
 * check(), which takes one problem from the journal port and, unless it is about a damaged file,
 * shows the text of journalProblemText() over the window.
 */
#include "app/JournalProblem.h"

#include "device/ports/JournalPort.h"
#include "ui/PromptBox.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace qelvo {

QString journalProblemText(int kind, const QString& detail) {
    QString text;
    switch (kind) {
    case KV_JOURNAL_FOREIGN_TABLE:
        text = QCoreApplication::translate(
            "qelvo::journal", "通讯录数据库中的操作记录表不是本软件的格式：操作记录已停用，该表保持原样。"
                              "设置照常进行，但不再被记录。");
        break;
    case KV_JOURNAL_FILE_DAMAGED:
        text = QCoreApplication::translate("qelvo::journal",
                                           "通讯录数据库文件已损坏：操作记录已停用，修复数据库文件后恢复。");
        break;
    case KV_JOURNAL_UNDO_KEY:
        text = QCoreApplication::translate(
            "qelvo::journal", "撤销所需的密钥无法使用：设备设置和通讯录照常写入并记录，但这些修改无法撤销。");
        break;
    // A kind without a case of its own gets this general text, so a new kind still tells the
    // operator something.
    default:
        text = QCoreApplication::translate("qelvo::journal",
                                           "操作记录无法写入：设置照常进行，但可能没有被记录。");
        break;
    }
    // Without a detail the text ends here, so no empty "原因：" line appears.
    if (!detail.isEmpty())
        text += QCoreApplication::translate("qelvo::journal", "\n原因：") + detail;
    return text;
}

// The window is also the QObject parent, so the watch is deleted with it. The journal is held by
// reference and must outlive the watch.
JournalProblemWatch::JournalProblemWatch(ports::JournalPort& journal, QWidget* window)
    : QObject(window), m_journal(journal), m_window(window) {
    auto* timer = new QTimer(this);
    timer->setInterval(PeriodMs);
    connect(timer, &QTimer::timeout, this, &JournalProblemWatch::check);
    timer->start();
}

bool JournalProblemWatch::check() {
    const std::optional<ports::JournalProblem> problem = m_journal.takeProblem();
    if (!problem || problem->kind == KV_JOURNAL_FILE_DAMAGED)
        return false;
    ui::prompt(m_window, journalProblemText(problem->kind, problem->detail));
    return true;
}

} // namespace qelvo
