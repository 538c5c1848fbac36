#pragma once

#include <QString>

class QPushButton;
class QTableView;
class QWidget;

namespace qelvo::venue {

class WriteEngine;

/** A push button named for tests that never turns into the dialog's default on Enter. */
QPushButton* dialogButton(const QString& text, const char* name, QWidget* parent);

/**
 * A read-only list of whole rows with fixed row heights, no row numbers and the last column
 * stretched; set its model before its column widths.
 */
QTableView* rowListView(const char* name, QWidget* parent);

/**
 * The run page's line over every device of the engine, whatever run it was last in:
 * "%1 成功 / %2 失败", with " / %1 已取消" when any was cancelled.
 */
QString runSummaryText(const WriteEngine& engine);

} // namespace qelvo::venue
