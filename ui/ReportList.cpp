#include "ReportList.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace qelvo::ui {

QList<QStringList> reportRows(const QAbstractItemModel& model) {
    QList<QStringList> rows;
    QStringList titles;
    for (int column = 0; column < model.columnCount(); ++column)
        titles << model.headerData(column, Qt::Horizontal).toString();
    rows << titles;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

void setUpReportList(QTableView* view, int visibleColumns) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);

    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);

    const int columns = view->model() ? view->model()->columnCount() : 0;
    const int shown = std::clamp(visibleColumns, 0, columns);
    const int width = shown > 0 ? view->contentsRect().width() / shown : 0;
    for (int column = 0; column < columns; ++column)
        header->resizeSection(column, column < shown ? width : 0);
}

int firstSelectedRow(const QAbstractItemView* view) {
    const QItemSelectionModel* selection = view->selectionModel();
    if (!selection)
        return -1;
    int first = -1;
    for (const QModelIndex& index : selection->selectedIndexes())
        first = first < 0 ? index.row() : std::min(first, index.row());
    return first;
}

} // namespace qelvo::ui
