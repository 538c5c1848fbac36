/*
 * Sets up report tables, reads them out as text rows and lets the keyboard open a selected row.
 * openOnEnter() puts an event filter on the view, and the filter asks firstSelectedRow() at each
 * Enter press, so it follows the selection of that moment. Column widths are worked out once, from
 * the view's size and model when setUpReportList() runs.
 */
#include "ui/ReportList.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

#include <algorithm>

namespace qelvo::ui {

namespace {

class EnterOpens final : public QObject {
public:
    EnterOpens(QAbstractItemView* view, std::function<void()> open)
        : QObject(view), m_view(view), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter carries KeypadModifier, so that one is masked out. Enter with Ctrl,
        // Shift or Alt, or without a selected row, is left to the view.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
            firstSelectedRow(m_view) < 0)
            return false;
        m_open();
        return true;
    }

private:
    QAbstractItemView* m_view;
    std::function<void()> m_open;
};

} // namespace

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
    // Keeps the count within the model's columns. An inner width of 500 with 3 visible columns
    // gives 166 each, and 2 pixels stay empty at the right.
    const int shown = std::clamp(visibleColumns, 0, columns);
    const int width = shown > 0 ? view->contentsRect().width() / shown : 0;
    for (int column = 0; column < columns; ++column)
        header->resizeSection(column, column < shown ? width : 0);
}

void openOnEnter(QAbstractItemView* view, std::function<void()> open) {
    // The filter is a child of the view, which deletes it.
    view->installEventFilter(new EnterOpens(view, std::move(open)));
}

int firstSelectedRow(const QAbstractItemView* view) {
    const QItemSelectionModel* selection = view->selectionModel();
    if (!selection)
        return -1;
    int first = -1;
    // The selection lists cells in no promised order, so the smallest row is sought: rows 7, 3 and
    // 5 give 3.
    for (const QModelIndex& index : selection->selectedIndexes())
        first = first < 0 ? index.row() : std::min(first, index.row());
    return first;
}

} // namespace qelvo::ui
