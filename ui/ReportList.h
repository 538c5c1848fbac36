#pragma once

#include <QList>
#include <QStringList>

#include <functional>

class QAbstractItemModel;
class QAbstractItemView;
class QTableView;

namespace qelvo::ui {

/**
 * Makes view (whose model is set) a report list: whole rows selected, several at once, grid lines,
 * one line of text per row, no row header, and a column header that can be neither resized, moved
 * nor clicked. The first visibleColumns columns share the view's inner width equally (rounded
 * down); any column after them, such as a row's hidden key, gets width 0 and cannot be widened.
 */
void setUpReportList(QTableView* view, int visibleColumns);

/** The column titles, then every row's cell texts (a hidden key column included), as exported. */
QList<QStringList> reportRows(const QAbstractItemModel& model);

/**
 * Enter or Return in view, while a row is selected, calls open(): the keyboard's way to do what a
 * double click on a row does.
 */
void openOnEnter(QAbstractItemView* view, std::function<void()> open);

/** The lowest selected row of view, or -1 when none is selected. */
int firstSelectedRow(const QAbstractItemView* view);

} // namespace qelvo::ui
