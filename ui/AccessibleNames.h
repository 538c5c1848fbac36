#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace qelvo::ui {

/** A caption as a screen reader names its field: the label's text without its closing colon and shortcut key.
 */
QString captionName(const QString& caption);

/**
 * Ties field to the caption that stands beside it: the caption becomes the field's buddy and its
 * text, without the colon, the field's accessible name.
 */
void nameAfterCaption(QWidget* field, QLabel* caption);

/** The name of one of a row of fields under one caption: "漫游列表 3". */
QString numberedName(const QString& name, int number);

} // namespace qelvo::ui
