#include "venue/ui/DialogWidgets.h"

#include "ui/PromptBox.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>

namespace qelvo::venue {

std::function<bool(const QString& question)> askInPrompt(QWidget* parent) {
    return [parent](const QString& question) {
        return qelvo::ui::prompt(parent, question, qelvo::ui::PromptButtons::YesNo) ==
               qelvo::ui::PromptAnswer::Yes;
    };
}

void setUpRowList(QTableView* view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Fixed row heights and no fitting to contents keep a list of thousands quick to open.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
}

QString runSummaryText(const WriteEngine& engine) {
    int succeeded = 0, failed = 0, cancelled = 0, sent = 0;
    for (int i = 0; i < engine.count(); ++i) {
        const Verdict v = engine.result(i).verdict;
        succeeded += v == Verdict::Succeeded;
        failed += v == Verdict::Failed;
        cancelled += v == Verdict::Cancelled;
        sent += v == Verdict::Sent;
    }
    QString text = QCoreApplication::translate("qelvo::bulk", "%1 成功 / %2 失败").arg(succeeded).arg(failed);
    if (cancelled)
        text += QCoreApplication::translate("qelvo::bulk", " / %1 已取消").arg(cancelled);
    // Out of reach after the copies went out: most likely taken, not confirmed.
    if (sent)
        text += QCoreApplication::translate("qelvo::bulk", " / %1 已发送").arg(sent);
    return text;
}

} // namespace qelvo::venue
