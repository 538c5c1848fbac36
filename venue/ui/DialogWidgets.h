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

/**
 * The run page's line over every device of the engine, whatever run it was last in:
 * "%1 成功 / %2 失败", with " / %1 已取消" when any was cancelled and " / %1 已发送" when any is
 * sent, unconfirmed.
 */
QString runSummaryText(const WriteEngine& engine);

} // namespace qelvo::venue
