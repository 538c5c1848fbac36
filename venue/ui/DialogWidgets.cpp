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

} // namespace qelvo::venue
