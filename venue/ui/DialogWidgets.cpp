#include "venue/ui/DialogWidgets.h"

#include "ui/PromptBox.h"
#include "venue/WriteEngine.h"
#include "venue/ui/BulkModels.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qelvo::venue {

std::function<bool(const QString& question)> askInPrompt(QWidget* parent) {
    return [parent](const QString& question) {
        return qelvo::ui::prompt(parent, question, qelvo::ui::PromptButtons::YesNo) ==
               qelvo::ui::PromptAnswer::Yes;
    };
}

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

RunPageParts buildRunPage(QAbstractItemModel* verdicts, const QString& retryText, const QString& stopText,
                          const QString& closeText) {
    RunPageParts parts;
    auto* page = parts.page = new QWidget;
    page->setObjectName(QStringLiteral("runPage"));
    auto* layout = new QVBoxLayout(page);
    parts.progress = new QProgressBar(page);
    parts.progress->setObjectName(QStringLiteral("progressBar"));
    parts.progress->setFormat(QStringLiteral("%v/%m"));
    parts.progress->setTextVisible(true);
    layout->addWidget(parts.progress);
    parts.summary = new QLabel(page);
    parts.summary->setObjectName(QStringLiteral("summaryLabel"));
    layout->addWidget(parts.summary);
    parts.verdictView = rowListView("verdictView", page);
    parts.verdictView->setModel(verdicts);
    parts.verdictView->setColumnWidth(BulkVerdictModel::DeviceColumn, 260);
    parts.verdictView->setColumnWidth(BulkVerdictModel::VerdictColumn, 100);
    layout->addWidget(parts.verdictView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    parts.retryButton = dialogButton(retryText, "retryButton", page);
    parts.stopButton = dialogButton(stopText, "stopButton", page);
    parts.closeButton = dialogButton(closeText, "closeButton", page);
    buttons->addWidget(parts.retryButton);
    buttons->addWidget(parts.stopButton);
    buttons->addWidget(parts.closeButton);
    layout->addLayout(buttons);
    return parts;
}

} // namespace qelvo::venue
