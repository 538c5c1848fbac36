#include "venue/ui/DialogWidgets.h"

#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

namespace qelvo::venue {

QPushButton* dialogButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QTableView* rowListView(const char* name, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Fixed row heights and no fitting to contents keep a list of thousands quick to open.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    return view;
}

QString runSummaryText(const WriteEngine& engine) {
    int succeeded = 0, failed = 0, cancelled = 0;
    for (int i = 0; i < engine.count(); ++i) {
        const Verdict v = engine.result(i).verdict;
        succeeded += v == Verdict::Succeeded;
        failed += v == Verdict::Failed;
        cancelled += v == Verdict::Cancelled;
    }
    QString text = QCoreApplication::translate("qelvo::bulk", "%1 成功 / %2 失败").arg(succeeded).arg(failed);
    if (cancelled)
        text += QCoreApplication::translate("qelvo::bulk", " / %1 已取消").arg(cancelled);
    return text;
}

} // namespace qelvo::venue
