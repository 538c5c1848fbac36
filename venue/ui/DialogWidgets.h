#pragma once

#include <QString>

#include <functional>

class QAbstractItemModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;

namespace qelvo::venue {

class WriteEngine;

/** How a window's write engine asks the operator: a "提示" box with "是" and "否" over parent. */
std::function<bool(const QString& question)> askInPrompt(QWidget* parent);

/** A push button named for tests that never turns into the dialog's default on Enter. */
QPushButton* dialogButton(const QString& text, const char* name, QWidget* parent);

/**
 * A read-only list of whole rows with fixed row heights, no row numbers and the last column
 * stretched; set its model before its column widths.
 */
QTableView* rowListView(const char* name, QWidget* parent);

/** The widgets of a write run's page, top to bottom; the dialog wires the buttons to its run. */
struct RunPageParts {
    QWidget* page = nullptr;
    QProgressBar* progress = nullptr; ///< "done/all" of the run under way
    QLabel* summary = nullptr;
    QTableView* verdictView = nullptr;
    QPushButton* retryButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* closeButton = nullptr;
};

/**
 * The page "runPage" over a BulkVerdictModel, the buttons' texts in the dialog's own words
 * ("重试失败", "停止", "关闭").
 */
RunPageParts buildRunPage(QAbstractItemModel* verdicts, const QString& retryText, const QString& stopText,
                          const QString& closeText);

} // namespace qelvo::venue
