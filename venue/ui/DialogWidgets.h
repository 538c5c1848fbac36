#pragma once

#include <QString>

#include <functional>

class QTableView;
class QWidget;

namespace qelvo::venue {

class WriteEngine;

/** How a window's write engine asks the operator: a "提示" box with "是" and "否" over parent. */
std::function<bool(const QString& question)> askInPrompt(QWidget* parent);

/**
 * A read-only list of whole rows with fixed row heights, no row numbers and the last column
 * stretched, as every list of the venue's windows is; set its model before its column widths.
 */
void setUpRowList(QTableView* view);

} // namespace qelvo::venue
